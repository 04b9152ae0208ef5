// The backend's ties to the other modules' work, and the download thread.
#pragma once

#include <functional>

#include "window/setup_state.h"

namespace uxa {

Services real_services();
// What the image module needs of the window, bound to this context.
ImageHost image_host(const SetupContext& ctx);
// Starts the download thread; the function sends it commands.
std::function<void(DownloadCommand)> start_download_thread(const SetupContext& ctx);
// The image search of a look again: next to the executable first, then
// Downloads and the drive roots.
std::optional<Services::Found> find_image_on_pc(const SetupContext& ctx, const std::vector<std::string>& rejected);

}  // namespace uxa
