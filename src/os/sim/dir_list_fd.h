// A listing of a folder already open (a held folder's descriptor), with the
// attributes list_directory gives; path names the folder for pc.json's overrides.
#pragma once

#include <functional>
#include <string_view>

#include "os/dir_list.h"

namespace uxa::sim {

bool list_directory_fd(int dir_fd, std::string_view path, const std::function<void(const os::DirEntry&)>& each);

}  // namespace uxa::sim
