// Windows keeps no timeline: the benches run on the simulated PC.
#include "os/trace.h"

namespace uxa::os {

bool tracing() { return false; }
void trace(std::string_view, std::uint64_t, TraceTime, TraceTime) {}
void flush_trace() {}

}  // namespace uxa::os
