// One start of the PC played through what the firmware and Setup's EFI files
// would do: which entry the firmware takes, what GRUB finds, and Uxa's
// installer when grubenv is armed.
#pragma once

#include <string>

#include "util/json.h"

namespace uxa::sim {

// What a start that fails says: the loader the firmware took is missing or
// damaged, or GRUB has no whole configuration.
inline constexpr const char* kNothingStarted = "Nothing started: the firmware's entry leads to no whole loader.";
inline constexpr const char* kGrubPrompt = "GRUB stopped at grub>: its configuration is missing or cut off.";

// installer: "finishes" (Uxa installed: her loaders on the ESP, the answers
// taken from Shared, uxa_installed=1) or "fails" (nothing of hers left).
// Returns a line saying what started.
std::string play_start(Json& pc, const std::string& dir, const std::string& installer);

}  // namespace uxa::sim
