// Drive letters in use, and removing a folder with everything in it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

// GetLogicalDrives: bit 0 is A:, bit 25 is Z:.
std::uint32_t logical_drives();

// Deletes the folder and its contents (read-only files included). A folder
// that isn't there is no error.
[[nodiscard]] std::expected<void, std::string> delete_tree(std::string_view path);

}  // namespace uxa::os

namespace uxa::os {

// GetDiskFreeSpaceExW's bytes available to the caller on the volume holding path; nothing when the call fails.
std::optional<std::uint64_t> free_bytes(std::string_view path);

}  // namespace uxa::os
