// The script that turns Windows' Fast Startup off (arming the start-up) and
// back on (the undo). Values come already formatted, as in the undo's scripts.
#pragma once

#include <string>
#include <string_view>

namespace uxa::undo_script {

inline constexpr std::string_view kPowerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";

std::string fast_startup(std::string_view value);

}  // namespace uxa::undo_script
