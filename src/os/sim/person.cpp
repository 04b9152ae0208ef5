// The signed-in person is pc.json's user.
#include "os/person.h"

#include "os/sim/pc.h"

namespace uxa::os {

// Loads pc.json on every call; nothing comes back when it fails to load, or user.sid is missing,
// not a string, or empty.
std::optional<std::string> person_sid() {
    auto pc = sim::load_pc();
    if (!pc || !pc->contains("user") || !(*pc)["user"].is_object()) return std::nullopt;
    const Json& sid = (*pc)["user"].value("sid", Json());
    if (!sid.is_string() || sid.get<std::string>().empty()) return std::nullopt;
    return sid.get<std::string>();
}

}  // namespace uxa::os
