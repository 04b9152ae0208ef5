// The PowerShell scripts the undo sends. Each takes its values already
// formatted (numbers in decimal, texts through ps_quote), so the simulated PC
// builds its patterns from the very same texts.
#pragma once

#include <string>
#include <string_view>

namespace uxa::undo_script {

inline constexpr std::string_view kResumeBitLocker = "Resume-BitLocker -MountPoint $env:SystemDrive | Out-Null";
// The drive the restore step turned System Restore on for; older journals
// name none, and meant the system drive.
inline constexpr std::string_view kDisableRestore = "Disable-ComputerRestore -Drive \"$env:SystemDrive\\\"";
std::string disable_restore(std::string_view quoted_root);

std::string remove_partition(std::string_view disk, std::string_view quoted_guid);
std::string grow_back(std::string_view disk, std::string_view quoted_guid, std::string_view size);
std::string grow_to_max(std::string_view disk, std::string_view quoted_guid);
std::string count_files(std::string_view disk, std::string_view quoted_guid, std::string_view quoted_folder);

}  // namespace uxa::undo_script
