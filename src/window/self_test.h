// The self-test: a practice run that drives the page by script and takes a
// picture of every step, for looking at what people see.
#pragma once

#include <string>

#include "window/setup_state.h"

namespace uxa {

// Starts the self-test's thread; the pictures go into `dir` as PNG files.
// The last step closes the window, which ends the process.
void start_self_test(const SetupContext& ctx, const std::string& dir);

}  // namespace uxa
