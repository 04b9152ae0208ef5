// GRUB's environment block ("grubenv"): a 1024-byte text of name=value lines
// that GRUB's load_env and save_env read and write.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uxa {

// The block's bytes: the header, one escaped line per pair, '#' up to 1024 bytes
// (no padding when the text already reaches 1024).
std::string write_env_block(const std::vector<std::pair<std::string, std::string>>& vars);
// The variables, unescaped; a later line with the same name wins.
std::map<std::string, std::string> read_env_block(std::string_view bytes);

}  // namespace uxa
