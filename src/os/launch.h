// Starting the program's own elevated runs and following them to their end.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

// A started process; Windows gives a handle, the simulated PC a process id.
using ProcessHandle = std::intptr_t;

// ShellExecuteEx with the verb ("runas" or "open") and the parameter string,
// hidden, no owner window. The error is the system's text (a refused
// elevation as a rule).
std::expected<ProcessHandle, std::string> shell_execute(std::string_view program, std::string_view verb,
                                                        std::string_view parameters);
// The exit code once the process has ended (the handle is then closed);
// nothing while it runs. Waits up to `wait` for the end.
std::optional<std::uint32_t> process_exit_code(ProcessHandle process,
                                               std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace uxa::os
