// The folder whose files elevated runs trust: only administrators and the
// system can change it, so no program running as the person can forge them.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace uxa::os {

// %ProgramData%\Uxa\Setup, made when missing. Each of its two levels is owned
// by Administrators and may be changed only by Administrators and SYSTEM
// (nothing inherited). A level found there that someone else made is taken
// over and emptied: nothing in it can be trusted. Needs an elevated run.
std::expected<std::string, std::string> protected_state_dir();
// The same folder for reading, without changing anything: nothing when it is
// missing or either level was made by someone else (its files can't be trusted).
std::optional<std::string> trusted_state_dir();

}  // namespace uxa::os
