// The system's folder for temporary files, and this process's id (for names
// of work folders that no other process uses).
#pragma once

#include <cstdint>
#include <string>

namespace uxa::os {

std::string temp_folder();
std::uint32_t process_id();

}  // namespace uxa::os
