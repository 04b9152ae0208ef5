/*
 * Finds the user signed in to the current session by asking the session API for its user and
 * domain names, joins them into one account name, and looks that account up to get its SID. It
 * returns the SID in its string form, or nullopt if the library, either query, the lookup or the
 * conversion fails.
 */
#include "os/person.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

#include "os/win32/wide.h"

namespace uxa::os {

// The session's own user, whichever account approved the elevation;
// wtsapi32 comes from System32 only.
std::optional<std::string> person_sid() {
    HMODULE wts = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!wts) return std::nullopt;
    using Query = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
    using Free = void(WINAPI*)(PVOID);
    // Both entry points are found by name, and ask checks both before each call, so a missing
    // export gives an empty name rather than a call through null.
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSQuerySessionInformationW")));
    auto release = reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSFreeMemory")));
    auto ask = [&](WTS_INFO_CLASS what) -> std::wstring {
        LPWSTR text = nullptr;
        DWORD n = 0;
        if (!query || !release || !query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text, &n) || !text)
            return {};
        // The session API's buffer is copied, then handed back with WTSFreeMemory, so no memory
        // from the library is kept after FreeLibrary.
        std::wstring out = text;
        release(text);
        return out;
    };
    std::wstring user = ask(WTSUserName), domain = ask(WTSDomainName);
    FreeLibrary(wts);
    if (user.empty()) return std::nullopt;
    std::wstring account = domain.empty() ? user : domain + L"\\" + user;
    // SECURITY_MAX_SID_SIZE fits any SID, so one lookup call is enough; the returned domain name
    // is required by the call but never read.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid, domain_size = 0;
    SID_NAME_USE use;
    std::vector<wchar_t> domain_out(256);
    domain_size = static_cast<DWORD>(domain_out.size());
    if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sid_size, domain_out.data(), &domain_size, &use))
        return std::nullopt;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return std::nullopt;
    std::string out = win::narrow(text);
    LocalFree(text);
    return out;
}

}  // namespace uxa::os
