/*
 * Turns a worker run's step, detail and progress reports into events, and throttles progress by
 * the run's own clock.
 */
#include "worker/context.h"

namespace uxa {

using namespace std::chrono_literals;

std::string RunContext::shared_root() const {
    // Only the first character of the recorded letter is used. For example, "S:" gives "S:\".
    if (!journal.shared_letter || journal.shared_letter->empty()) return {};
    return journal.shared_letter->substr(0, 1) + ":\\";
}

void RunContext::step(std::string_view id, std::string_view state) {
    events.emit({{"type", "step"}, {"id", std::string(id)}, {"state", std::string(state)}});
}

void RunContext::detail(std::string_view id, std::string_view text) {
    events.emit({{"type", "detail"}, {"id", std::string(id)}, {"detail", std::string(text)}});
}

void RunContext::progress(std::string_view id, std::uint64_t done, std::uint64_t total, std::string_view detail) {
    auto now = clock.now();
    // A report with done >= total is never dropped and restarts the 100 ms window. Other reports
    // within 100 ms of the last one sent are skipped.
    if (done < total && now - last_progress < 100ms) return;
    last_progress = now;
    events.emit({{"type", "progress"},
                 {"id", std::string(id)},
                 {"done", done},
                 {"total", total},
                 {"detail", std::string(detail)}});
}

}  // namespace uxa
