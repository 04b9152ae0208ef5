// The entries of one folder (not recursive), for finding files by name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

struct DirEntry {
    std::string name;
    bool regular = false;  // a plain file (not a folder, device or link to one)
    bool directory = false;
};

std::expected<std::vector<DirEntry>, std::string> list_directory(std::string_view folder);

}  // namespace uxa::os
