// Windows' boot manager entries, all through bcdedit: reading its listings,
// pointing Windows' own entry at Setup's loader (the handover) and back, and
// removing the firmware entries of loader folders.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/journal.h"
#include "runner/runner.h"

namespace uxa {

// Runs bcdedit.exe, with "/store {store}" in front when a store copy is given.
Answer run_bcdedit(const std::optional<std::string>& store, const std::vector<std::string>& args);
using BcdRunner = std::function<Answer(const std::vector<std::string>&)>;
BcdRunner system_bcdedit();

// The first 38 characters that form a braced GUID text.
std::optional<std::string> first_guid(std::string_view text);

inline constexpr const char* kBootmgrId = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
inline constexpr const char* kWindowsLoader = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
inline constexpr const char* kSetupLoader = "\\EFI\\uxa\\shimx64.efi";
inline constexpr const char* kDoorLoader = "\\EFI\\uxa-start\\shimx64.efi";

// The loader path of a "/enum {bootmgr} /v" listing: the first backslash path
// ending in ".efi" that is not a device value (partition=\Device\...).
std::optional<std::string> loader_path_of(std::string_view listing);
// The display order of a "/enum {fwbootmgr} /v" listing, its continuation lines included.
std::vector<std::string> display_order_of(std::string_view listing);
// The order with id inserted right after Windows Boot Manager; none when it isn't there.
std::optional<std::vector<std::string>> order_after_windows(const std::vector<std::string>& order, std::string_view id);
// "{bootmgr}" or its fixed identifier, in any case.
bool is_windows_boot_manager(std::string_view id);
// A loader in \EFI\uxa\ or the door's \EFI\uxa-start\.
bool is_setup_loader(std::string_view path);

// Copies "{bootmgr}" as a new entry with this description. The intent (the
// description and the identifiers already there) is journaled and saved
// first; record puts the new identifier in its field, then the intent is
// cleared and the journal saved.
std::expected<std::string, std::string> copy_bootmgr(Journal& journal, std::string_view description,
                                                     const BcdRunner& bcdedit, const SaveJournal& save,
                                                     const std::function<void(const std::string&)>& record);
// Deletes a copy made under the journaled intent that never got its record; clears the intent.
[[nodiscard]] SaveResult remove_unrecorded_copy(Journal& journal, const BcdRunner& bcdedit, const SaveJournal& save);

// Points "{bootmgr}" at target (the door's or Setup's loader), first making a
// "Windows" entry that starts Windows right after it. Each id and path is
// journaled and saved before the change that needs it; done again, it only
// points "{bootmgr}" again.
[[nodiscard]] std::expected<void, std::string> hand_over(Journal& journal, std::string_view target, const BcdRunner& bcdedit,
                                           const SaveJournal& save);

// Points "{bootmgr}" back at the path recorded before Setup changed it and
// deletes the Windows entry Setup made; each change is saved as it is made.
[[nodiscard]] std::expected<void, std::string> restore_windows_entry(Journal& journal, const BcdRunner& bcdedit,
                                                       const SaveJournal& save);

// Deletes the firmware entries whose loader lies in one of these EFI folders;
// Windows is put first again when any went. Every outcome is ignored.
void remove_firmware_entries(const std::vector<std::string>& folders, const BcdRunner& bcdedit);

}  // namespace uxa
