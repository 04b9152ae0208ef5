/*
 * Builds a PowerShell line that sets the DWord HiberbootEnabled under kPowerKey; the value is
 * inserted bare.
 */
#include "startup/fast_startup_script.h"

namespace uxa::undo_script {

std::string fast_startup(std::string_view value) {
    return "Set-ItemProperty -Path 'HKLM:\\" + std::string(kPowerKey) + "' -Name HiberbootEnabled -Type DWord -Value " +
           std::string(value);
}

}  // namespace uxa::undo_script
