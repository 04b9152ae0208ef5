// The test browser: a small Chromium-style profile made on the PC, holding
// the cases an export must leave out (an old visit, a hidden frame, a
// browser-internal address) beside pages, an icon and bookmarks.
#include "browsers/export.h"
#include "browsers/rules.h"
#include "browsers/sqlite.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/files.h"

namespace uxa {

namespace {

// Our own 16x16 PNG: a plain teal square.
constexpr const char* kIconHex =
    "89504E470D0A1A0A0000000D49484452000000100000001008060000001FF3FF61000000194944415478DA6390EFEAFA4F0966183560D48051"
    "03868B010086DC321F67CEE01E0000000049454E44AE426082";

// A text as an SQL literal (the access layer binds numbers only).
std::string literal(std::string_view text) {
    // Quotes are doubled: "Today's news" becomes 'Today''s news'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::expected<void, std::string> make_history(const std::string& dir, std::int64_t now_us) {
    std::string path = os::join_path(dir, "History");
    (void)os::delete_file(path);
    auto db = Database::open(path, kSqliteReadWrite | kSqliteCreate);
    if (!db) return std::unexpected(db.error());
    // One day in microseconds.
    std::int64_t day = 86400000000;
    for (const char* sql : {
             "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, visit_count "
             "INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL, "
             "hidden INTEGER DEFAULT 0 NOT NULL)",
             "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER NOT "
             "NULL, from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL)",
         })
        if (auto r = db->run(sql, {}); !r) return r;
    struct Url {
        const char* url;
        const char* title;
        std::int64_t visits, typed, days_ago, hidden;
    };
    // Fields are visits, typed, days_ago and hidden; the 400-day page falls outside
    // kHistoryWindowMs.
    const Url urls[] = {
        {"https://uxa.example/welcome", "Welcome to Uxa", 3, 1, 1, 0},
        {"https://news.example/today", "Today's news", 1, 0, 2, 0},
        {"https://old.example/", "Long ago", 1, 0, 400, 0},
        {"https://ads.example/frame", "", 1, 0, 1, 1},
        {"chrome://settings/", "Settings", 2, 0, 1, 0},
    };
    // Mirrors the AUTOINCREMENT ids, which start at 1 in a new table and follow insertion order.
    std::int64_t id = 1;
    for (const auto& u : urls) {
        // The url and title go in as literals because run binds integers only; the four numbers
        // fill ?1 to ?4.
        std::string sql = std::string("INSERT INTO urls(url, title, visit_count, typed_count, last_visit_time, hidden) "
                                      "VALUES (") + literal(u.url) + ", " + literal(u.title) + ", ?1, ?2, ?3, ?4)";
        // A Chromium time is Unix microseconds plus kChromiumEpochUs; days_ago 2 takes 2 *
        // 86400000000 off that.
        std::int64_t last = now_us + kChromiumEpochUs - u.days_ago * day;
        if (auto r = db->run(sql, {u.visits, u.typed, last, u.hidden}); !r) return r;
        // The welcome page was also visited a day before its last visit.
        for (std::int64_t v = 0; v < u.visits && id == 1; ++v)
            if (auto r = db->run("INSERT INTO visits(url, visit_time) VALUES (?1, ?2)", {id, last - v * day}); !r)
                return r;
        // Advanced after each row so it stays equal to the row just inserted.
        ++id;
    }
    return {};
}

std::expected<void, std::string> make_favicons(const std::string& dir) {
    std::string path = os::join_path(dir, "Favicons");
    (void)os::delete_file(path);
    auto db = Database::open(path, kSqliteReadWrite | kSqliteCreate);
    if (!db) return std::unexpected(db.error());
    // std::string here, because one statement is built by concatenating the icon's hex.
    for (std::string sql : {
             std::string("CREATE TABLE favicons(id INTEGER PRIMARY KEY, url LONGVARCHAR NOT NULL, icon_type INTEGER "
                         "DEFAULT 1)"),
             std::string("CREATE TABLE favicon_bitmaps(id INTEGER PRIMARY KEY, icon_id INTEGER NOT NULL, last_updated "
                         "INTEGER DEFAULT 0, image_data BLOB, width INTEGER DEFAULT 0, height INTEGER DEFAULT 0)"),
             std::string("CREATE TABLE icon_mapping(id INTEGER PRIMARY KEY, page_url LONGVARCHAR NOT NULL, icon_id "
                         "INTEGER)"),
             std::string("INSERT INTO favicons VALUES (1, 'https://uxa.example/favicon.png', 1)"),
             std::string("INSERT INTO favicon_bitmaps VALUES (1, 1, 0, X'") + kIconHex + "', 16, 16)",
             std::string("INSERT INTO icon_mapping VALUES (1, 'https://uxa.example/welcome', 1)"),
         })
        if (auto r = db->run(sql, {}); !r) return r;
    return {};
}

std::string bookmarks_file(std::int64_t now_us) {
    // Chromium bookmark times are stored as a decimal string of microseconds since 1601.
    std::string added = std::to_string(now_us + kChromiumEpochUs);
    // The bar holds one page and a "Reading" folder holding a second, so nested folder paths are
    // exercised.
    Json bar = {{"name", "Bookmarks bar"},
                {"type", "folder"},
                {"children",
                 Json::array({Json{{"type", "url"}, {"name", "Uxa"}, {"url", "https://uxa.example/"}, {"date_added", added}},
                              Json{{"type", "folder"},
                                   {"name", "Reading"},
                                   {"children", Json::array({Json{{"type", "url"},
                                                                  {"name", "Today's news"},
                                                                  {"url", "https://news.example/today"},
                                                                  {"date_added", added}}})}}})}};
    Json roots = {{"bookmark_bar", bar},
                  {"other", {{"name", "Other bookmarks"}, {"type", "folder"}, {"children", Json::array()}}},
                  {"synced", {{"name", "Mobile bookmarks"}, {"type", "folder"}, {"children", Json::array()}}}};
    return dump_compact(Json{{"roots", roots}, {"version", 1}});
}

}  // namespace

Profile test_browser() {
    Profile p;
    p.id = "test/Default";
    p.browser = "test";
    p.browser_name = "Test browser";
    // Without LOCALAPPDATA the profile goes under C:\.
    p.dir = os::join_path(os::env("LOCALAPPDATA").value_or("C:\\"), "UxaSetupTest\\Browser\\User Data\\Default");
    p.main = true;
    // Whatever can't be made is simply missing from the test profile.
    if (!os::create_directories(p.dir)) return p;
    // unix_time() is scaled by a million to get microseconds.
    std::int64_t now_us = os::unix_time() * 1000000;
    (void)make_history(p.dir, now_us);
    (void)make_favicons(p.dir);
    (void)os::write_file_atomic(os::join_path(p.dir, "Bookmarks"), bookmarks_file(now_us));
    return p;
}

}  // namespace uxa
