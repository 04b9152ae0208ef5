#include "os/temp.h"

#include <unistd.h>

#include "os/env.h"
#include "os/files.h"

namespace uxa::os {

// As Windows gives it: TEMP, else the account's own Temp folder.
std::string temp_folder() {
    if (auto t = env("TEMP")) return *t;
    if (auto local = env("LOCALAPPDATA")) return join_path(*local, "Temp");
    return "C:\\Windows\\Temp";
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace uxa::os
