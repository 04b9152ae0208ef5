// The SQLite functions Setup uses, found by name in whichever library each half of the seam loads.
#include "os/sqlite.h"

namespace uxa::os {

namespace {

template <class F>
bool take(const std::function<void*(const char*)>& find, const char* name, F& out) {
    out = reinterpret_cast<F>(find(name));
    return out != nullptr;
}

}  // namespace

bool fill_sqlite_api(SqliteApi& api, const std::function<void*(const char*)>& find) {
    return take(find, "sqlite3_open_v2", api.open_v2) && take(find, "sqlite3_close_v2", api.close_v2) &&
           take(find, "sqlite3_prepare_v2", api.prepare_v2) && take(find, "sqlite3_step", api.step) &&
           take(find, "sqlite3_finalize", api.finalize) && take(find, "sqlite3_bind_int64", api.bind_int64) &&
           take(find, "sqlite3_column_type", api.column_type) && take(find, "sqlite3_column_int64", api.column_int64) &&
           take(find, "sqlite3_column_text", api.column_text) && take(find, "sqlite3_column_blob", api.column_blob) &&
           take(find, "sqlite3_column_bytes", api.column_bytes) && take(find, "sqlite3_errmsg", api.errmsg);
}

}  // namespace uxa::os
