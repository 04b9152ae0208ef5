#include "os/drives.h"

#include <windows.h>

#include "os/held_folder.h"
#include "os/win32/wide.h"

namespace uxa::os {

std::uint32_t logical_drives() { return GetLogicalDrives(); }

// Through held folders: a link inside the tree, or one swapped in meanwhile, is removed as itself.
std::expected<void, std::string> delete_tree(std::string_view path) { return remove_tree_at(path); }

}  // namespace uxa::os

namespace uxa::os {

std::optional<std::uint64_t> free_bytes(std::string_view path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(win::wide(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

}  // namespace uxa::os
