// libFuzzer target for Firefox's bookmark walk: each input builds a
// moz_bookmarks table of any shape (with or without its primary key, ids
// repeated, parents anywhere, the special folders' guids on any row) in an
// in-memory database, then counts and exports it. Both must end, fail never,
// agree, and yield no more bookmarks than the table has rows.
#include <algorithm>
#include <cstdint>
#include <string>

#include "browsers/export.h"
#include "browsers/sqlite.h"

namespace {

constexpr std::size_t kRowBytes = 5, kMaxRows = 48;

const char* const kGuids[] = {"'root________'", "'menu________'", "'toolbar_____'", "'unfiled_____'",
                              "'mobile______'", "'tags________'",  "'xxxxxxxxxxxx'", "NULL"};

std::string number_or_null(unsigned value, unsigned null_at) {
    return value == null_at ? "NULL" : std::to_string(value);
}

// id, type, fk, parent and guid from five bytes; the title names the row.
std::string row(const std::uint8_t* b, std::size_t index) {
    return "(" + std::to_string(b[0] % 12) + ", " + number_or_null(b[1] % 4, 0) + ", " + number_or_null(b[2] % 5, 0) +
           ", " + number_or_null(b[3] % 13, 12) + ", 't" + std::to_string(index) + "', " + std::to_string(b[1]) +
           ", " + kGuids[b[4] % 8] + ")";
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool keyed = data[0] & 1;
    auto db = uxa::Database::open(":memory:", uxa::kSqliteReadWrite | uxa::kSqliteCreate | uxa::kSqliteUri);
    check(db.has_value());
    check(db->run(std::string("CREATE TABLE moz_bookmarks(id INTEGER") + (keyed ? " PRIMARY KEY" : "") +
                      ", type INTEGER, fk INTEGER, parent INTEGER, title TEXT, dateAdded INTEGER, guid TEXT)",
                  {})
              .has_value());
    // Without its key, moz_places repeats a page too when the input says so.
    check(db->run(std::string("CREATE TABLE moz_places(id INTEGER") + (keyed ? " PRIMARY KEY" : "") + ", url TEXT)", {})
              .has_value());
    check(db->run(std::string("INSERT OR IGNORE INTO moz_places VALUES (1, 'https://a.example/'), (2, "
                              "'HTTP://b.example/'), (3, 'ftp://c.example/')") +
                      (data[0] & 2 ? ", (1, 'https://d.example/')" : ""),
                  {})
              .has_value());
    std::size_t rows = std::min((size - 1) / kRowBytes, kMaxRows);
    if (rows > 0) {
        std::string insert = "INSERT OR IGNORE INTO moz_bookmarks VALUES ";
        for (std::size_t i = 0; i < rows; ++i) insert += (i ? ", " : "") + row(data + 1 + i * kRowBytes, i);
        check(db->run(insert, {}).has_value());
    }
    auto table = db->number("SELECT COUNT(*) FROM moz_bookmarks");
    check(table.has_value());
    auto counted = uxa::count_firefox_bookmarks(*db);
    check(counted.has_value());
    std::int64_t exported = 0;
    auto read = uxa::read_firefox_bookmarks(*db, [&](uxa::Bookmark&& b) {
        check(!b.folder.empty());
        ++exported;
    });
    check(read.has_value());
    check(*counted >= 0 && *counted <= *table && exported == *counted);
    return 0;
}
