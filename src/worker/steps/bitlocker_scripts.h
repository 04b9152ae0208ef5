// The bitlocker step's scripts; the drive's mount point comes quoted.
#pragma once

#include <string>
#include <string_view>

namespace uxa::bitlocker_script {

inline std::string protection(std::string_view quoted_mount) {
    return "(Get-BitLockerVolume -MountPoint " + std::string(quoted_mount) + ").ProtectionStatus.ToString()";
}

inline std::string suspend(std::string_view quoted_mount) {
    return "Suspend-BitLocker -MountPoint " + std::string(quoted_mount) + " -RebootCount 2 | Out-Null";
}

}  // namespace uxa::bitlocker_script
