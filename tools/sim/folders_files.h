#pragma once

#include <string>

namespace uxa::sim {

// profile: the host folder of USERPROFILE.
void put_person_files(const std::string& profile);

}  // namespace uxa::sim
