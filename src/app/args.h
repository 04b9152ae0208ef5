// Reading the command line: switches are whole, case-sensitive arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa {

using Args = std::vector<std::string>;

// The argument after the first occurrence of the switch; nothing when the
// switch is absent, stands last, or its value is not valid Unicode.
std::optional<std::string> switch_value(const Args& args, std::string_view name);
bool has_switch(const Args& args, std::string_view name);
// An unsigned 32-bit value ("+" allowed); anything else counts as absent.
std::optional<std::uint32_t> switch_number(const Args& args, std::string_view name);

}  // namespace uxa
