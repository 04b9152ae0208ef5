#pragma once

#include <string>

namespace uxa::sim {

// Plays a restart of Windows on the PC in dir; the exit code for uxa-sim.
int restart_pc(const std::string& dir);

}  // namespace uxa::sim
