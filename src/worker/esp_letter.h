// The free drive letter through which Setup reaches the EFI partition:
// from Z down to H, then G; nothing when all are taken.
#pragma once

#include <optional>

namespace uxa {

std::optional<char> free_esp_letter();

}  // namespace uxa
