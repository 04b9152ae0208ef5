// Windows' boot manager entries as the undo puts them back: Windows' own entry
// pointed at Windows again, and the firmware entries of removed loader folders.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "worker/journal.h"

namespace uxa {

// Runs bcdedit.exe, with "/store {store}" in front when a store copy is given.
Answer run_bcdedit(const std::optional<std::string>& store, const std::vector<std::string>& args);
using BcdRunner = std::function<Answer(const std::vector<std::string>&)>;
BcdRunner system_bcdedit();

// The first 38 characters that form a braced GUID text.
std::optional<std::string> first_guid(std::string_view text);

// Points "{bootmgr}" back at the path recorded before Setup changed it and
// deletes the Windows entry Setup made; each change is saved as it is made.
std::expected<void, std::string> restore_windows_entry(Journal& journal, const BcdRunner& bcdedit,
                                                       const std::function<void()>& save);

// Deletes the firmware entries whose loader lies in one of these EFI folders;
// Windows is put first again when any went. Every outcome is ignored.
void remove_firmware_entries(const std::vector<std::string>& folders, const BcdRunner& bcdedit);

}  // namespace uxa
