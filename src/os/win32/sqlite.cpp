// Windows' own SQLite, winsqlite3.dll, taken from System32 only.
#include "os/sqlite.h"

#include <mutex>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

constexpr DWORD kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

template <class F>
bool resolve(HMODULE lib, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
    return out != nullptr;
}

}  // namespace

const SqliteApi* sqlite_api() {
    static SqliteApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE lib = LoadLibraryExW(L"winsqlite3.dll", nullptr, kSearchSystem32);
        if (!lib) return;
        ok = resolve(lib, "sqlite3_open_v2", api.open_v2) && resolve(lib, "sqlite3_close_v2", api.close_v2) &&
             resolve(lib, "sqlite3_prepare_v2", api.prepare_v2) && resolve(lib, "sqlite3_step", api.step) &&
             resolve(lib, "sqlite3_finalize", api.finalize) && resolve(lib, "sqlite3_bind_int64", api.bind_int64) &&
             resolve(lib, "sqlite3_column_type", api.column_type) &&
             resolve(lib, "sqlite3_column_int64", api.column_int64) &&
             resolve(lib, "sqlite3_column_text", api.column_text) &&
             resolve(lib, "sqlite3_column_blob", api.column_blob) &&
             resolve(lib, "sqlite3_column_bytes", api.column_bytes) && resolve(lib, "sqlite3_errmsg", api.errmsg);
    });
    return ok ? &api : nullptr;
}

std::string sqlite_file_name(std::string_view path) {
    std::string out(path);
    for (auto& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace uxa::os
