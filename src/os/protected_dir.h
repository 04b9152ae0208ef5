// The folder whose files elevated runs trust: only administrators and the
// system can change it, so no program running as the person can forge them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

// %ProgramData%\Uxa\Setup, made when missing. Each of its two levels is owned
// by Administrators and may be changed only by Administrators and SYSTEM
// (nothing inherited): make_owned_folder with PersonMay::nothing, so a level
// that someone else made is moved aside. Needs an elevated run.
std::expected<std::string, std::string> protected_state_dir();
// The same folder for reading, without changing anything: nothing when it is
// missing or either level was made by someone else (its files can't be trusted).
std::optional<std::string> trusted_state_dir();

// What the signed-in person may do in a folder an elevated run makes for them
// (Administrators and SYSTEM always have full control). The person is the
// one signed in to this session, not the account the run was approved with.
enum class PersonMay { nothing, read, change };
// Makes the folder with that access list (inherited by what it holds, nothing
// inherited from above) in the same call; one already there is kept only when
// it is a real folder owned by Administrators or SYSTEM with exactly that list.
// Anything else there (a link, a file, a folder someone else made) is moved
// aside under a new name, as itself, never emptied. Needs an elevated run.
[[nodiscard]] std::expected<void, std::string> make_owned_folder(std::string_view path, PersonMay person);

}  // namespace uxa::os
