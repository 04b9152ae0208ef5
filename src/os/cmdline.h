// The Windows command-line rules, used both to split and to quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

std::vector<std::string> split_command_line(std::string_view line);
// Quotes one argument so that split_command_line gives it back unchanged.
// With always_quote the argument is put between quotes even when it has no blank.
std::string quote_argument(std::string_view arg, bool always_quote = false);
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace uxa::os
