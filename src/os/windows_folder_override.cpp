// The test hook for Windows' folder, the same for both halves of the seam.
#include "os/env.h"

namespace uxa::os {

namespace {
std::optional<std::string>& override_folder() {
    static std::optional<std::string> folder;
    return folder;
}
}  // namespace

void use_windows_folder_for_tests(std::string_view folder) {
    if (folder.empty()) override_folder().reset();
    else override_folder() = std::string(folder);
}

const std::optional<std::string>& windows_folder_for_tests() { return override_folder(); }

}  // namespace uxa::os
