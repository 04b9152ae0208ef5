// Running a script that only reads, within a time limit: a script still running
// then is stopped. Scripts that change the disk never get one, since stopping
// PowerShell doesn't stop Windows' own work.
#pragma once

#include <chrono>

#include "runner/runner.h"

namespace uxa {

// How long a script that only reads may take: a hung storage provider must not
// keep the page looking at the PC for good.
inline constexpr std::chrono::seconds kReadingLimit{90};

// run_powershell's answer, or too_slow's sentence for a script stopped at the limit.
Answer run_powershell_within(std::string_view script, std::chrono::seconds limit);
std::string too_slow(std::chrono::seconds limit);

template <class T>
std::expected<T, std::string> read_answer_within(std::string_view script, std::chrono::seconds limit) {
    auto answer = run_powershell_within(script, limit);
    if (!answer) return std::unexpected(answer.error());
    auto value = read_record<T>(*answer);
    if (!value) return std::unexpected(unexpected_answer(value.error(), *answer));
    return value;
}

}  // namespace uxa
