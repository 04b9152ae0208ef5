// How the next start reaches Uxa's installer: a firmware entry "Uxa Setup"
// that is the next start ("next"), and where the firmware starts Windows'
// entry whatever its order, Windows' own entry handed over ("handover"), or
// the person's pick in the start-up menu ("menu").
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "records/journal.h"

namespace uxa {

// Whether BitLocker protects the drive (anything but "FullyDecrypted", or no answer, counts).
bool bitlocker_protects(std::string_view windows_drive);
std::string bitlocker_script(std::string_view quoted_drive);

enum class Handover { decide, yes, no };

struct ArmJob {
    std::string esp_guid;                            // the EFI partition's GUID, as the inventory gives it
    Handover handover = Handover::decide;
    SaveJournal save;                                // saves the journal
    std::function<void(std::string_view)> detail;   // a `detail` event for the startup step
};

// Step 1: the BitLocker flag, journaled first in the start-up step.
[[nodiscard]] SaveResult record_bitlocker(Journal& journal, const SaveJournal& save, std::string_view windows_drive);
// Steps 2 to 9; leaves `way` in the journal. Fails only for the entry's own bcdedit calls and Fast Startup.
[[nodiscard]] std::expected<void, std::string> arm_start(Journal& journal, const ArmJob& job);

}  // namespace uxa
