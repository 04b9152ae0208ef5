// When Windows last shut down (HKLM\SYSTEM\CurrentControlSet\Control\Windows,
// "ShutdownTime", a FILETIME), for telling a PC that came straight back.
#pragma once

#include <cstdint>
#include <optional>

namespace uxa::os {

// Seconds since 1970; nothing when it can't be read or lies before 1970.
std::optional<std::int64_t> last_shutdown_time();

}  // namespace uxa::os
