#include "os/env.h"

#include "os/cmdline.h"
#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::string> env(std::string_view name) {
    std::wstring w = win::wide(name);
    DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
    if (n == 0) return std::nullopt;
    value.resize(n);
    return win::narrow(value);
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
