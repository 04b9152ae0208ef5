// The start-up modes: `--startup` (the start-up choice, elevated) and the
// firmware and handover checks behind --test-firmware and --test-handover.
#pragma once

#include <string>

namespace uxa {

int run_startup_mode(const std::string& first, const std::string& state_dir, bool dry_run);
std::string test_handover(const std::string& store_copy);
std::string test_firmware(const std::string& value);

}  // namespace uxa
