// Environment variables and the program's own command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

// Unset or empty variables give nothing.
std::optional<std::string> env(std::string_view name);

// The process's arguments; on Windows the wide command line split by the
// Windows rules (argv is passed through elsewhere, where it is already split).
std::vector<std::string> command_line(int argc, char** argv);

// The full path of the running executable (a Windows path).
std::string own_executable();

}  // namespace uxa::os
