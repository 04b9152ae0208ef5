/*
 * Wraps the system SQLite library reached through os::sqlite_api's function table. Database owns
 * one connection handle, closed on destruction or when it is assigned over; open turns a path into
 * the library's file name and reports the library's message on failure. run prepares a statement,
 * binds integer parameters in order, steps it and passes each row to a callback as a Row view, and
 * number builds on run to read one value. in_place_uri makes an immutable file URI so a database
 * can be opened where it lies.
 */
#include "browsers/sqlite.h"

#include <cstdio>

#include "os/sqlite.h"

namespace uxa {

const char* const kNoSqlite = "Windows' SQLite (winsqlite3.dll) isn't available";

namespace {

// SQLite's result codes SQLITE_ROW and SQLITE_DONE.
constexpr int kRow = 100, kDone = 101;

// open refuses when the table isn't loaded, so a Database with a handle, and any Row it produces,
// exists only once it is.
const os::SqliteApi& api() { return *os::sqlite_api(); }

}  // namespace

int Row::type(int column) const { return api().column_type(stmt_, column); }
std::int64_t Row::integer(int column) const { return api().column_int64(stmt_, column); }

// A NULL column gives an empty string; the length comes from column_bytes after column_text, so
// bytes after an embedded NUL are kept.
std::string Row::text(int column) const {
    const unsigned char* p = api().column_text(stmt_, column);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(api().column_bytes(stmt_, column)));
}

// The view points into the statement's memory and lasts only until the next step; a NULL or empty
// blob gives an empty view.
std::string_view Row::blob(int column) const {
    const void* p = api().column_blob(stmt_, column);
    if (!p) return {};
    return {static_cast<const char*>(p), static_cast<std::size_t>(api().column_bytes(stmt_, column))};
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // The handle held before is closed before the other's is taken over.
        if (db_) api().close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    if (db_) api().close_v2(db_);
}

std::expected<Database, std::string> Database::open(std::string_view path, int flags) {
    if (!os::sqlite_api()) return std::unexpected(std::string(kNoSqlite));
    // c_str() below would silently cut the path at the NUL.
    if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string("a path with a NUL in it"));
    std::string name = (flags & kSqliteUri) ? std::string(path) : os::sqlite_file_name(path);
    void* db = nullptr;
    int rc = api().open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != 0) {
        // SQLite may hand back a handle even when opening fails; its message is read from it and
        // the handle then closed.
        std::string error = db ? api().errmsg(db) : "SQLite couldn't open the database";
        if (db) api().close_v2(db);
        return std::unexpected(error);
    }
    return Database(db);
}

std::expected<void, std::string> Database::run(std::string_view sql, std::initializer_list<std::int64_t> params,
                                               const std::function<void(const Row&)>& each) const {
    // A default-constructed or moved-from Database has no handle.
    if (!db_) return std::unexpected(std::string(kNoSqlite));
    if (sql.find('\0') != std::string_view::npos) return std::unexpected(std::string("a statement with a NUL in it"));
    std::string text(sql);
    void* stmt = nullptr;
    if (api().prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != 0 || !stmt) {
        std::string error = api().errmsg(db_);
        if (stmt) api().finalize(stmt);
        return std::unexpected(error);
    }
    int index = 1;
    // Parameters bind to ?1, ?2 ... in order, e.g. {since, limit} fills the ?1 and ?2 of the
    // history statements.
    for (auto p : params) api().bind_int64(stmt, index++, p);
    int rc;
    while ((rc = api().step(stmt)) == kRow)
        if (each) each(Row(stmt));
    // The message is taken before finalize, which could replace it.
    std::string error = rc == kDone ? "" : api().errmsg(db_);
    api().finalize(stmt);
    if (rc != kDone) return std::unexpected(error);
    return {};
}

std::expected<std::int64_t, std::string> Database::number(std::string_view sql,
                                                          std::initializer_list<std::int64_t> params) const {
    std::int64_t value = 0;
    bool first = true;
    auto ran = run(sql, params, [&](const Row& row) {
        // Only the first row's first column is kept; further rows are stepped but ignored, and no
        // row leaves 0.
        if (first) value = row.integer(0);
        first = false;
    });
    if (!ran) return std::unexpected(ran.error());
    return value;
}

std::string in_place_uri(std::string_view path) {
    std::string name = os::sqlite_file_name(path), out = "file://";
    if (!name.starts_with('/')) out += '/';
    for (char c : name) {
        if (c == '\\') {
            out += '/';
        } else if (c == '#' || c == '%' || c == '?') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "?immutable=1";
}

}  // namespace uxa
