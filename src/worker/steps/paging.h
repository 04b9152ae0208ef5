// Windows' page file and hibernation, put back as they were before the room
// step turned them off.
#pragma once

#include <expected>
#include <string>

#include "records/journal.h"

namespace uxa {

inline constexpr const char* kMemoryManagementKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

// The script that sets the PagingFiles value to these entries.
std::string paging_files_script(const std::vector<std::string>& values);
// Clears `pagefile` and `hibernation_off` once each is back; the caller saves.
[[nodiscard]] std::expected<void, std::string> restore_paging(Journal& journal);

}  // namespace uxa
