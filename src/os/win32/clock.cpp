/*
 * Reads Windows' wall clock as Unix seconds, and the time since boot as whole seconds.
 */
#include "os/clock.h"

#include <windows.h>

namespace uxa::os {

std::int64_t unix_time() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // FILETIME counts 100 ns units since 1601-01-01.
    constexpr std::int64_t kEpochDiff = 11644473600LL;
    // Converts to whole seconds first, then subtracts the 1601-to-1970 gap; sub-second parts are
    // dropped.
    return static_cast<std::int64_t>(t.QuadPart / 10000000ULL) - kEpochDiff;
}

std::uint64_t uptime_seconds() { return GetTickCount64() / 1000; }

}  // namespace uxa::os
