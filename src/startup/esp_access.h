// Reaching the EFI system partition: a free drive letter given for the moment
// (mountvol for the system disk, an access path for another disk) and taken away.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/journal.h"

namespace uxa {

inline constexpr const char* kNoEspLetter = "No free drive letter to reach the EFI partition.";

// From Z down to H, then G; nothing when all are taken.
std::optional<char> free_esp_letter();

// The EFI partition of a disk other than the system disk.
struct EspPartition {
    std::uint32_t disk = 0;
    std::uint32_t number = 0;
};

struct EspDrive {
    char letter = 0;
    std::optional<EspPartition> partition;  // none: the system's, through mountvol
    std::string root() const { return std::string{letter, ':', '\\'}; }
};

// Told the letter before Windows gives it, and nothing once it is taken away
// (or was never given), so a run killed in between leaves a record. A note
// that fails stops the letter being given.
using EspNote = std::function<SaveResult(std::optional<char>)>;

// The note that keeps the letter in the journal's esp_letter, saved each time.
EspNote journal_esp_letter(Journal& journal, const SaveJournal& save);

// The error is kNoEspLetter or the tool's own text.
[[nodiscard]] std::expected<EspDrive, std::string> reach_esp(const std::optional<EspPartition>& partition = std::nullopt,
                                               const EspNote& note = {});
[[nodiscard]] std::expected<void, std::string> leave_esp(const EspDrive& drive, const EspNote& note = {});

// A run killed while the EFI partition had a letter for the moment (the
// journal's esp_letter): the letter goes again, but only while it still names
// the EFI partition of the journal's disk; then the record goes and is saved.
// A letter Windows won't take away stays recorded and ends it with the error.
// `taking` hears when a letter is taken away.
[[nodiscard]] SaveResult take_esp_letter_away(Journal& journal, const SaveJournal& save, const std::function<void()>& taking = {});

// The EFI partition's number on a disk (Get-Partition), when Windows names one.
std::optional<std::uint32_t> esp_number(std::uint32_t disk);

namespace esp_script {
std::string esp_number(std::string_view disk);
std::string access_path(std::string_view verb, std::string_view disk, std::string_view number,
                        std::string_view quoted_path);
}  // namespace esp_script

}  // namespace uxa
