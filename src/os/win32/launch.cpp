/*
 * Starts a program through the shell with a verb and parameters, hidden, and returns its process
 * handle. process_exit_code waits up to a given time and, once the process has ended, reads its
 * exit code and closes that handle.
 */
#include "os/launch.h"

#include <windows.h>
#include <shellapi.h>

#include "os/win32/wide.h"

namespace uxa::os {

std::expected<ProcessHandle, std::string> shell_execute(std::string_view program, std::string_view verb,
                                                        std::string_view parameters) {
    std::wstring file = win::wide(program), v = win::wide(verb), params = win::wide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = v.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return std::unexpected(win::last_error());
    if (!info.hProcess) return std::unexpected(std::string("Windows started no process to follow."));
    return reinterpret_cast<ProcessHandle>(info.hProcess);
}

std::optional<std::uint32_t> process_exit_code(ProcessHandle process, std::chrono::milliseconds wait) {
    HANDLE h = reinterpret_cast<HANDLE>(process);
    if (WaitForSingleObject(h, static_cast<DWORD>(wait.count())) == WAIT_TIMEOUT) return std::nullopt;
    // Stays 0xFFFFFFFF when the code can't be read.
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(h, &code);
    // After a value is returned the handle is closed, so that ProcessHandle must not be used
    // again; a timeout leaves it open for another call.
    CloseHandle(h);
    return code;
}

}  // namespace uxa::os
