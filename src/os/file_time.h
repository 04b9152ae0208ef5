// A file's last-write time, for putting candidates newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace uxa::os {

// In 100 ns ticks since 1601 (a FILETIME); nothing when the file can't be looked at.
std::optional<std::uint64_t> last_write_time(std::string_view path);

}  // namespace uxa::os
