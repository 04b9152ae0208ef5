/*
 * Gives the EFI partition a drive letter for a moment, takes it away again, and keeps that letter
 * in the journal. reach_esp picks the highest free letter from Z down to G and tells the note
 * before change adds it. change uses mountvol /s for the system's partition and an
 * Add-PartitionAccessPath script for a partition on another disk. leave_esp removes the letter
 * first and clears the note only after that. take_esp_letter_away handles a run that was killed:
 * it removes a recorded letter, but only while that letter still names the EFI partition of the
 * journal's disk.
 */
#include "startup/esp_access.h"

#include "os/drives.h"
#include "runner/runner.h"
#include "survey/disk.h"
#include "util/text.h"

namespace uxa {

std::optional<char> free_esp_letter() {
    std::uint32_t used = os::logical_drives();
    // Bit l - 'A' of the mask is set when the letter is in use, so Z is bit 25 and G is bit 6.
    for (char l = 'Z'; l >= 'G'; --l)
        if (!(used & (1u << (l - 'A')))) return l;
    return std::nullopt;
}

namespace esp_script {

std::string esp_number(std::string_view disk) {
    // The GUID is the GPT type of an EFI system partition; the first such partition's number is
    // the script's output.
    return "$e = Get-Partition -DiskNumber " + std::string(disk) +
           " | Where-Object { $_.GptType -eq '{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}' } | Select-Object -First 1\n"
           "$e.PartitionNumber";
}

std::string access_path(std::string_view verb, std::string_view disk, std::string_view number,
                        std::string_view quoted_path) {
    return std::string(verb) + "-PartitionAccessPath -DiskNumber " + std::string(disk) + " -PartitionNumber " +
           std::string(number) + " -AccessPath " + std::string(quoted_path);
}

}  // namespace esp_script

namespace {

Answer change(const EspDrive& d, bool add) {
    // A partition with no disk and number goes through mountvol: "/s" mounts the system's EFI
    // partition at "X:" and "/d" removes that letter.
    if (!d.partition) return run_tool("mountvol.exe", {std::string{d.letter, ':'}, add ? "/s" : "/d"});
    // The access path is the drive root "X:\", quoted for PowerShell.
    return run_powershell(esp_script::access_path(add ? "Add" : "Remove", std::to_string(d.partition->disk),
                                                  std::to_string(d.partition->number), ps_quote(d.root())));
}

}  // namespace

EspNote journal_esp_letter(Journal& journal, const SaveJournal& save) {
    // The journal is held by reference, so it must outlive the note; save is copied in.
    return [&journal, save](std::optional<char> l) -> SaveResult {
        journal.esp_letter = l ? std::optional<std::string>(std::string(1, *l)) : std::nullopt;
        return save();
    };
}

std::expected<EspDrive, std::string> reach_esp(const std::optional<EspPartition>& partition, const EspNote& note) {
    auto letter = free_esp_letter();
    if (!letter) return std::unexpected(std::string(kNoEspLetter));
    EspDrive d{*letter, partition};
    // The note is told first, so a run killed while the letter is being given still leaves a
    // record of it.
    if (note)
        if (auto s = note(*letter); !s) return std::unexpected(s.error());
    if (auto r = change(d, true); !r) {
        // The tool's error is the one to tell; a record left behind is harmless, since a
        // letter is only ever taken away while it still names the EFI partition.
        if (note) (void)note(std::nullopt);
        return std::unexpected(r.error());
    }
    return d;
}

std::expected<void, std::string> leave_esp(const EspDrive& drive, const EspNote& note) {
    if (auto r = change(drive, false); !r) return std::unexpected(r.error());
    if (note) return note(std::nullopt);
    return {};
}

SaveResult take_esp_letter_away(Journal& j, const SaveJournal& save, const std::function<void()>& taking) {
    if (!j.esp_letter) return {};
    // An empty recorded letter names nothing to take away; only the record is cleared.
    if (!j.esp_letter->empty()) {
        // A journal with no disk is read as disk 0.
        auto disk = read_disk(static_cast<std::int32_t>(j.disk.value_or(0)));
        auto esp = disk ? find_esp(disk->partitions) : std::nullopt;
        char letter = (*j.esp_letter)[0];
        if (esp && esp->drive_letter && iequals_ascii(*esp->drive_letter, std::string(1, letter))) {
            if (taking) taking();
            std::optional<EspPartition> partition;
            // With the journal's test flag set, the letter goes through the access path of that
            // disk's partition instead of mountvol.
            if (j.test)
                partition = EspPartition{static_cast<std::uint32_t>(disk->number), static_cast<std::uint32_t>(esp->number)};
            // Kept in the journal while Windows still gives it, so a later run tries again.
            if (auto left = leave_esp(EspDrive{letter, partition}); !left)
                return std::unexpected("Setup couldn't take the drive letter " + std::string(1, letter) +
                                       ": away from the EFI partition (" + left.error() + ").");
        }
    }
    // Reached once a letter no longer names the EFI partition or has been taken away, and also
    // when the disk or its EFI partition can't be found.
    j.esp_letter.reset();
    return save();
}

std::optional<std::uint32_t> esp_number(std::uint32_t disk) {
    auto number = run_powershell(esp_script::esp_number(std::to_string(disk)));
    // Nothing when PowerShell fails or its trimmed output isn't a number.
    return number ? parse_u32(trim(*number)) : std::nullopt;
}

}  // namespace uxa
