// Child processes: hidden, no input, both output pipes drained at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

struct ChildResult {
    std::uint32_t exit_code = 0;
    std::string out;  // raw bytes
    std::string err;  // raw bytes
    bool timed_out = false;  // stopped at the time limit; out and err hold what came before
};

// Starts program (a Windows path) with arguments quoted by the Windows rules,
// with CREATE_NO_WINDOW, and waits for it, without a time limit unless one is
// given: a child still running then is stopped. The error is the system's text
// for a child that could not start.
std::expected<ChildResult, std::string> run_hidden(std::string_view program, const std::vector<std::string>& args,
                                                   std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Hands a link to the shell's "open" verb.
void shell_open(std::string_view target);

}  // namespace uxa::os

namespace uxa::os {
// Writes to the process's standard output (a GUI program has one only when it is redirected).
void write_stdout(std::string_view text);
}  // namespace uxa::os
