// The fuzzers link the parser alone: the firmware seam answers nothing.
#include "os/firmware.h"

namespace uxa::os {

bool enable_firmware_privilege() { return false; }
std::optional<std::string> firmware_variable(std::string_view) { return std::nullopt; }

}  // namespace uxa::os
