// The system's own dialogs that the window uses.
#pragma once

#include <optional>
#include <string>

namespace uxa::os {

// The file-open dialog for an .iso image ("Choose the Uxa image"); the chosen
// file's path, or nothing when the dialog can't be made or the person cancels.
std::optional<std::string> choose_image_file();

}  // namespace uxa::os
