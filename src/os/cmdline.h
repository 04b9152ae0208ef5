// The Windows command-line rules, used both to split and to quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

std::vector<std::string> split_command_line(std::string_view line);
// Quotes one argument so that split_command_line gives it back unchanged.
std::string quote_argument(std::string_view arg);
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace uxa::os
