// Spans of work on the program's threads, kept for the benches' timelines:
// the simulated PC records them when its pc.json says "trace": true; Windows
// records nothing. Times are the steady clock's, which on Linux is the same
// clock in every process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace uxa::os {

using TraceTime = std::chrono::steady_clock::time_point;

// Whether spans are kept at all: callers skip their own bookkeeping otherwise.
bool tracing();
// One span: what ran ("image.write"), on which unit (a chunk), from start to end.
void trace(std::string_view what, std::uint64_t unit, TraceTime start, TraceTime end);
// Writes the spans kept so far where the bench finds them.
void flush_trace();

}  // namespace uxa::os
