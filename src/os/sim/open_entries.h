// Working with what is already open on the simulated PC (a held folder's
// descriptors): listings and whole reads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "os/dir_list.h"

namespace uxa::sim {

// The folder's entries with the attributes list_directory gives; path names the
// folder for pc.json's overrides.
bool list_directory_fd(int dir_fd, std::string_view path, const std::function<void(const os::DirEntry&)>& each);
// The open file read whole, at most limit bytes; the descriptor is closed.
std::expected<std::string, std::string> read_whole(int fd, std::uint64_t limit);

}  // namespace uxa::sim
