// The simulated PC's lettered drives are all local disks: a drive is there
// when its folder is.
#include "os/drive_kind.h"

#include <string>

#include "os/files.h"

namespace uxa::os {

bool fixed_or_removable_drive(char letter) { return directory_exists(std::string(1, letter) + ":\\"); }

}  // namespace uxa::os
