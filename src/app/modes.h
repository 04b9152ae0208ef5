// The program's modes, tried in a fixed order; each ends with its exit code.
#pragma once

#include <optional>
#include <string>

#include "app/args.h"
#include "window/window.h"

namespace uxa {

// The window's options, or nothing when --release names a file that can't be read as a Release.
std::optional<WindowOptions> window_options(const Args& args);

// Picks the mode from the arguments, runs it and returns the process's exit code.
int run_program(const Args& args);

}  // namespace uxa
