// Wall clock and time since Windows started, for telling one boot from another.
#pragma once

#include <cstdint>

namespace uxa::os {

// Seconds since 1970-01-01 UTC (negative when the clock is set before it).
std::int64_t unix_time();
// Seconds since Windows started.
std::uint64_t uptime_seconds();

}  // namespace uxa::os
