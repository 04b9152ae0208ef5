/*
 * Runs a program with no window, its input tied to NUL and its output and error streams captured
 * through two anonymous pipes, and reports the exit code and the text. Handle closes what it holds
 * once, and drain reads one pipe until every writer has closed it. With a time limit, the read
 * ends and the collected text move into a Reading kept alive by shared pointers. Reader threads
 * that outlast a terminated child can then finish after the call returns. Also opens a target
 * through the shell and writes raw bytes to standard output.
 */
#include "os/process.h"

#include "os/win32/wide.h"

#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "os/cmdline.h"

namespace uxa::os {

namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() { reset(); }
    // Closing and forgetting the handle lets an end closed early not be closed again when the
    // Handle is destroyed.
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// Blocks until ReadFile fails or reads nothing, which happens once all write ends of the pipe are
// closed.
void drain(HANDLE pipe, std::string& sink) {
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

// What the two reading threads share; it outlives a call that stopped waiting
// for them (a grandchild may hold the pipes open after the child is stopped).
struct Reading {
    Handle out, err;
    std::string out_text, err_text;
};

}  // namespace

std::expected<ChildResult, std::string> run_hidden(std::string_view program, const std::vector<std::string>& args,
                                                   std::optional<std::chrono::milliseconds> limit) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write, null_in;
    if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) || !CreatePipe(&err_read.h, &err_write.h, &inherit, 0))
        return std::unexpected(win::last_error());
    // Only the write ends and NUL stay inheritable, so the child never holds a read end.
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
    null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    // Hand the child exactly its three handles, so that concurrent calls never
    // inherit each other's pipe ends (which would keep those pipes open).
    HANDLE handles[3] = {null_in.h, out_write.h, err_write.h};
    SIZE_T size = 0;
    // This first call only reports the size needed for a one-attribute list; the string then
    // serves as its storage.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attr_buf(size, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    // If the list can't be built, the child still starts, but with ordinary inheritance of every
    // inheritable handle.
    bool have_list = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                     UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                               nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.h;
    si.StartupInfo.hStdOutput = out_write.h;
    si.StartupInfo.hStdError = err_write.h;
    si.lpAttributeList = have_list ? attrs : nullptr;

    std::wstring app = win::long_path(program);
    std::wstring line = win::wide(quote_argument(program) + (args.empty() ? "" : " " + join_command_line(args)));
    PROCESS_INFORMATION pi{};
    // The application name is passed only for drive paths such as "C:\x.exe", in long-path form;
    // otherwise CreateProcessW finds the program from the first token of the command line.
    BOOL started = CreateProcessW(program.size() >= 3 && program[1] == ':' ? app.c_str() : nullptr, line.data(), nullptr,
                                  nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                      (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                  nullptr, nullptr, &si.StartupInfo, &pi);
    // The error is read at once, before deleting the attribute list can change it.
    DWORD start_error = GetLastError();
    if (have_list) DeleteProcThreadAttributeList(attrs);
    if (!started) return std::unexpected(win::error_text(start_error));
    CloseHandle(pi.hThread);
    // The parent must drop its copies of the child's ends, or drain would never reach end of file.
    out_write.reset();
    err_write.reset();
    null_in.reset();

    ChildResult result;
    if (!limit) {
        // Both pipes are read at once, so a full error pipe can't stall the child while output is
        // being read.
        std::thread err_thread([&] { drain(err_read.h, result.err); });
        drain(out_read.h, result.out);
        err_thread.join();
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        auto reading = std::make_shared<Reading>();
        std::swap(reading->out.h, out_read.h);
        std::swap(reading->err.h, err_read.h);
        std::thread out_thread([reading] { drain(reading->out.h, reading->out_text); });
        std::thread err_thread([reading] { drain(reading->err.h, reading->err_text); });
        // The wait is capped at 0x7FFFFFFF ms, which stays below INFINITE: a limit of 5000 waits
        // 5000 ms.
        DWORD ms = static_cast<DWORD>(std::min<long long>(limit->count(), 0x7FFFFFFF));
        if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            // After a timeout the output and error text stay empty, since the readers may still be
            // writing into Reading.
            result.timed_out = true;
            // The pipes may stay open in a grandchild: the readers finish on their own.
            out_thread.detach();
            err_thread.detach();
        } else {
            out_thread.join();
            err_thread.join();
            result.out = std::move(reading->out_text);
            result.err = std::move(reading->err_text);
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    result.exit_code = code;
    return result;
}

void shell_open(std::string_view target) {
    // Whatever ShellExecuteW returns is ignored; the call gives no sign of failure.
    ShellExecuteW(nullptr, L"open", win::wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void write_stdout(std::string_view text) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    // The bytes go out unchanged and a partial write isn't retried.
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

}  // namespace uxa::os
