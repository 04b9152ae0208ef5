/*
 * Reads environment variables, the command line and the executable path through the wide Windows
 * calls, returning narrow strings, and resets the Windows folder variables.
 * trust_only_system_folders builds on windows_folder, which may return a test override, and on
 * system_drive, which always asks Windows.
 */
#include "os/env.h"

#include "os/cmdline.h"
#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::string> env(std::string_view name) {
    std::wstring w = win::wide(name);
    // With no buffer the call returns the size needed, counting the terminating null; zero means
    // the variable is missing.
    DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
    if (n == 0) return std::nullopt;
    // The second call returns the length without the null, so the resize drops the trailing null.
    value.resize(n);
    return win::narrow(value);
}

std::string windows_folder() {
    if (const auto& t = windows_folder_for_tests()) return *t;
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
    // Zero is failure, and a count at or above MAX_PATH means the buffer was too small; both give
    // the default.
    if (n == 0 || n >= MAX_PATH) return "C:\\Windows";
    return win::narrow({buf, n});
}

std::string system_drive() {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
    // Keeps only the letter and colon, e.g. "C:\Windows" gives "C:"; anything else gives "C:".
    if (n < 2 || n >= MAX_PATH || buf[1] != L':') return "C:";
    return win::narrow({buf, 2});
}

void trust_only_system_folders() {
    // DLLs loaded later come from System32 only, and the variables below are replaced with the
    // system's values, whatever the caller's environment held.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    std::wstring root = win::wide(windows_folder()), drive = win::wide(system_drive());
    SetEnvironmentVariableW(L"SystemRoot", root.c_str());
    SetEnvironmentVariableW(L"windir", root.c_str());
    SetEnvironmentVariableW(L"SystemDrive", drive.c_str());
    SetEnvironmentVariableW(L"PSModulePath", (root + L"\\System32\\WindowsPowerShell\\v1.0\\Modules").c_str());
}

std::vector<std::string> command_line(int, char**) {
    // Split here by our own rules, so both builds read arguments the same way.
    return split_command_line(win::narrow(GetCommandLineW()));
}

std::string own_executable() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return win::narrow(buf);
}

}  // namespace uxa::os
