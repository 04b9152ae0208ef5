// The person signed in to this session. An elevated run may run as another
// account (when an administrator's password was typed): what it makes for the
// person, or takes from them, follows this account, never its own.
#pragma once

#include <optional>
#include <string>

namespace uxa::os {

// The signed-in account's SID as text ("S-1-5-21-...").
std::optional<std::string> person_sid();

}  // namespace uxa::os
