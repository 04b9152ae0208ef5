// Reads one file from the root folder of a small FAT12 or FAT16 file system
// held in memory: GRUB's built-in memdisk. Safe on any bytes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa {

// name: a short name, "grub.cfg" (matched ignoring case). Nothing when the
// root holds no such file; an error when the bytes aren't a FAT12/16 file system.
std::expected<std::optional<std::string>, std::string> fat_root_file(std::string_view fs, std::string_view name);

}  // namespace uxa
