// The simulated PC's timeline: spans are kept in memory (a trace costs no
// file write in the middle of the work it measures) and appended to
// pc.trace.jsonl in the PC's folder, one JSON object a line:
//   {"what": "image.write", "unit": 3, "start_ns": ..., "end_ns": ..., "pid": ...}
#include "os/trace.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "os/files.h"
#include "os/sim/pc.h"

namespace uxa::os {

namespace {

std::mutex g_mutex;
std::string g_lines;

std::int64_t ns(TraceTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

bool tracing() {
    static const bool on = [] {
        auto pc = sim::load_pc();
        return pc && pc->is_object() && pc->contains("trace") && (*pc)["trace"] == true;
    }();
    return on;
}

void trace(std::string_view what, std::uint64_t unit, TraceTime start, TraceTime end) {
    if (!tracing()) return;
    Json line = {{"what", what}, {"unit", unit}, {"start_ns", ns(start)}, {"end_ns", ns(end)}, {"pid", ::getpid()}};
    std::lock_guard lock(g_mutex);
    g_lines += dump_compact(line) + "\n";
}

void flush_trace() {
    std::string lines;
    {
        std::lock_guard lock(g_mutex);
        lines.swap(g_lines);
    }
    auto dir = sim::pc_dir();
    if (lines.empty() || !dir) return;
    if (auto file = AppendFile::open(*dir + "/pc.trace.jsonl")) (void)file->append(lines);
}

}  // namespace uxa::os
