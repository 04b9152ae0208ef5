// The test folder's switches: --test-move, --test-move-back and
// --forget-test-folder, each run against the test known folder only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace uxa {

// Each prints what Windows did as one JSON object.
std::string test_move(const std::string& folder, std::optional<std::uint32_t> redirect_flags);
std::string test_move_back();
// Unregisters the test folder, deletes its values under the two Explorer keys
// and removes its folder (and UxaSetupTest above it) when empty.
void forget_test_folder();

}  // namespace uxa
