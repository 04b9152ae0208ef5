// Windows' own SQLite, winsqlite3.dll, taken from System32 only.
#include "os/sqlite.h"

#include <mutex>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

constexpr DWORD kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

}  // namespace

const SqliteApi* sqlite_api() {
    static SqliteApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE lib = LoadLibraryExW(L"winsqlite3.dll", nullptr, kSearchSystem32);
        if (!lib) return;
        ok = fill_sqlite_api(api, [lib](const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); });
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
