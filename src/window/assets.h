// The asset server: the page's files by path, and the person's wallpaper and
// account picture from the setup state.
#pragma once

#include <string_view>

#include "os/page_host.h"
#include "window/setup_state.h"

namespace uxa {

// The answer for an address under the page origin (path, with any query).
os::Asset serve_asset(const SetupContext& ctx, std::string_view target);

}  // namespace uxa
