/*
 * Enables the process's firmware-variable privilege and reads firmware variables by name under one
 * fixed vendor GUID, returning their raw bytes.
 */
#include "os/firmware.h"

#include <windows.h>

#include "os/win32/wide.h"

namespace uxa::os {

bool enable_firmware_privilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueW(nullptr, L"SeSystemEnvironmentPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr) &&
              GetLastError() != ERROR_NOT_ALL_ASSIGNED;
    CloseHandle(token);
    return ok;
}

std::optional<std::string> firmware_variable(std::string_view name) {
    std::string buffer(4096, '\0');
    DWORD n = GetFirmwareEnvironmentVariableW(win::wide(name).c_str(), L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}",
                                              buffer.data(), static_cast<DWORD>(buffer.size()));
    // Zero covers a missing variable, a missing privilege and a value longer than 4096 bytes; all
    // give nullopt.
    if (n == 0) return std::nullopt;
    buffer.resize(n);
    return buffer;
}

}  // namespace uxa::os
