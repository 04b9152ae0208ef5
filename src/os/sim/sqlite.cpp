// On the simulated PC the system's libsqlite3 stands in for winsqlite3.dll.
#include "os/sqlite.h"

#include <dlfcn.h>

#include <mutex>

#include "os/sim/pc.h"

namespace uxa::os {

const SqliteApi* sqlite_api() {
    static SqliteApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        ok = fill_sqlite_api(api, [lib](const char* name) { return ::dlsym(lib, name); });
    });
    return ok ? &api : nullptr;
}

std::string sqlite_file_name(std::string_view path) { return sim::host_path(path); }

}  // namespace uxa::os
