// The UEFI firmware's variables under the EFI global variable GUID.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

// Enables SeSystemEnvironmentPrivilege in the process token; false when it can't be (not held).
bool enable_firmware_privilege();
// GetFirmwareEnvironmentVariableW into a 4096-byte buffer; nothing when the variable can't be read.
std::optional<std::string> firmware_variable(std::string_view name);

}  // namespace uxa::os
