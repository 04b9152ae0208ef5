/*
 * Loads bcrypt.dll from System32 once, on the first call to bcrypt(), and fills a table of its
 * hashing and random functions. The library is never freed, so the table's pointers stay valid for
 * the rest of the process.
 */
#include "os/win32/bcrypt_api.h"

#include <cstdlib>

namespace uxa::os::win {

namespace {

template <class F>
void take(HMODULE lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
    // A missing export ends the process at once rather than leaving a null pointer to be called
    // later.
    if (!fn) std::abort();
}

}  // namespace

const Bcrypt& bcrypt() {
    static const Bcrypt api = [] {
        HMODULE lib = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!lib) std::abort();
        Bcrypt b;
        take(lib, "BCryptOpenAlgorithmProvider", b.OpenAlgorithmProvider);
        take(lib, "BCryptCreateHash", b.CreateHash);
        take(lib, "BCryptHashData", b.HashData);
        take(lib, "BCryptFinishHash", b.FinishHash);
        take(lib, "BCryptDestroyHash", b.DestroyHash);
        take(lib, "BCryptGenRandom", b.GenRandom);
        return b;
    }();
    return api;
}

}  // namespace uxa::os::win
