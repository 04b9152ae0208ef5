#pragma once

#include <string>

namespace uxa::sim {

// Plays a restart on the PC in dir; installer: "finishes" or "fails", what a
// started Uxa installer does. The exit code for uxa-sim.
int restart_pc(const std::string& dir, const std::string& installer = "finishes");

}  // namespace uxa::sim
