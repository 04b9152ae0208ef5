// Two checks for someone finding out how a PC starts: what its firmware's
// variables say, and whether the handover works on a copy of a boot store.
#pragma once

#include <string>
#include <string_view>

namespace uxa {

// The script that names the system disk's EFI partition GUID.
std::string esp_guid_script();

// `--test-firmware FILE`: the report, also written to FILE.
std::string firmware_report(const std::string& file);
// `--test-handover STORE`: the handover and its undoing run on a copy of STORE.
std::string handover_test(const std::string& store);

}  // namespace uxa
