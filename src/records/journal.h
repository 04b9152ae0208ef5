// The journal: every change the worker makes to the PC, written down as it is
// made, so that it can be put back. Also what later runs need to know (whether
// the run finished, how the next start reaches the installer).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/moved.h"
#include "util/json.h"

namespace uxa {

// A partition about to be asked of Windows: Windows names it only once it is
// made, so an undo after a kill finds it by its place and type.
struct PlannedPartition {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string type;

    static PlannedPartition read(const Fields& f);
    Json write() const;
    bool operator==(const PlannedPartition&) const = default;
};

struct Journal {
    std::optional<std::uint32_t> disk;
    std::optional<std::string> windows_guid;
    std::optional<std::uint64_t> windows_original_size;
    std::vector<std::string> created;
    std::optional<std::string> shared_letter;
    std::vector<Moved> moved;
    bool fast_startup_off = false;
    bool protection_on = false;
    // The drive whose System Restore Setup turned on ("T:\"): a test disk's,
    // not the system drive. Older journals lack it: the system drive then.
    std::optional<std::string> protection_drive;
    std::optional<std::string> shared_guid;
    std::optional<std::string> setup_guid;
    std::optional<std::string> image_sha256;
    // SHA-256 of the autoinstall.yaml the settings step wrote: only those bytes
    // on Shared mean the installer is yet to run.
    std::optional<std::string> answers_sha256;
    std::optional<std::vector<std::string>> efi_before;
    bool move_here = false;
    bool esp_dir = false;
    std::optional<std::string> bcd_entry;
    bool bitlocker_suspended = false;
    bool finished = false;
    std::optional<std::uint64_t> boot_time;
    bool test = false;
    std::optional<std::vector<std::string>> pagefile;
    bool hibernation_off = false;
    std::optional<std::uint64_t> restart_pending;
    std::optional<std::uint32_t> boot_id;
    std::optional<std::uint32_t> restart_pending_id;
    std::optional<std::string> way;
    std::optional<std::string> last_start;
    std::optional<std::string> bootmgr_path;
    std::optional<std::string> windows_entry;
    bool door = false;
    std::optional<std::string> startup_first;
    std::optional<bool> bitlocker;
    std::optional<bool> image_door;
    bool startup_only = false;
    // A copy of Windows' entry under way ("Uxa Setup" or "Windows") and the
    // identifiers the store held before it: bcdedit names the copy only once
    // it is made, so an undo after a kill finds it by these.
    std::optional<std::string> copy_description;
    std::optional<std::vector<std::string>> copy_before;
    // The letter being given to the EFI partition for the moment, saved before
    // Windows gives it, so an undo after a kill takes it away again.
    std::optional<std::string> esp_letter;
    std::optional<PlannedPartition> creating;
    // Setup's test known folder may be registered: saved before it is, so
    // an undo after a kill unregisters it and removes its empty folder.
    bool test_folder = false;
    // The folders handed to Windows whose move isn't in moved yet.
    std::vector<MoveIntent> moving;
    // The GUIDs of the install disk's partitions when the install started: the
    // undo never removes one of these, whatever `created` says.
    std::optional<std::vector<std::string>> partitions_before;
    // The vendor folder of the image's GRUB ("debian") whose x86_64-efi\grub.cfg
    // Setup writes, and the folders under \EFI Setup made for it ("debian",
    // "debian\x86_64-efi"): saved before either is made.
    std::optional<std::string> dispatcher;
    std::optional<std::vector<std::string>> dispatcher_made;

    // Missing keys take their defaults; a mistyped or duplicated key makes the
    // whole document unreadable.
    static Journal read(const Fields& f);
    Json write() const;
    bool operator==(const Journal&) const = default;
};

// Whether the journal records a change an undo puts back: an earlier
// attempt that must be tidied up before anything else happens. The page
// file, hibernation and start-up-choice fields are not in it: those carry on.
bool records_changes(const Journal& journal);

// The journal lives twice: the copy elevated runs act on, in the folder only
// administrators can change (%ProgramData%\Uxa\Setup), and the person's copy
// in the state folder, which the window reads.
std::string journal_path(std::string_view state_dir);
// The window's view, the person's copy: nothing when it is missing, unreadable or not a journal.
std::optional<Journal> load_journal(std::string_view state_dir);
inline constexpr const char* kJournalDamaged =
    "Setup couldn't read its record of the changes it made (journal.json), so it won't change this PC further.";
inline constexpr const char* kJournalChanged =
    "Something other than Setup changed its record of the changes it made (journal.json), so Setup won't act on "
    "it. Setup's own copy, which only administrators can change, stays as it was.";
// What an elevated run acts on: the protected copy, when the person's copy
// agrees with it or is missing; reading changes nothing on the PC. Nothing: no
// journal. The error is a sentence: a copy that can't be read (kJournalDamaged;
// never to be overwritten or taken as empty) or copies that disagree
// (kJournalChanged; a folder someone else made holds no protected copy).
std::expected<std::optional<Journal>, std::string> load_trusted_journal(std::string_view state_dir);
// Deletes both copies; errors are ignored.
void delete_journal(std::string_view state_dir);
// Both copies, each written whole under journal.tmp, flushed and renamed into
// place: the person's copy is deleted first and written last, so a cut
// between the two never leaves copies that disagree. A failed
// save is a sentence for the person: the run stops before its next change,
// since a change the journal doesn't hold could never be put back. The type
// itself is [[nodiscard]], so no caller can drop a save's result unseen.
struct [[nodiscard]] SaveResult : std::expected<void, std::string> {
    using std::expected<void, std::string>::expected;
    SaveResult() = default;
    SaveResult(std::expected<void, std::string> result) : std::expected<void, std::string>(std::move(result)) {}
};
using SaveJournal = std::function<SaveResult()>;
[[nodiscard]] SaveResult save_journal(std::string_view state_dir, const Journal& journal);
// The journal's text: two-space indent, keys in field order.
std::string journal_text(const Journal& journal);

// Now minus the time since Windows started, rounded to the minute: the same
// number for every reading within one boot.
std::uint64_t current_boot_time();
// Windows' boot counter (BootId), when it can be read.
std::optional<std::uint32_t> current_boot_id();
bool restarted_since_finished(const Journal& journal);

// What Uxa's installer left on the Shared drive at root ("S:\"):
// 255 unreadable, 0 no .uxa-setup, 1 .uxa-setup without the answers Setup
// wrote (answers_sha256: the SHA-256 of autoinstall.yaml's bytes; a file with
// other bytes, or without a recorded hash, is not Setup's), 2 the answers there.
inline constexpr int kInstallerNoState = 255;
inline constexpr int kInstallerPending = 2;
int installer_state(std::string_view root, const std::optional<std::string>& answers_sha256);
// The installed-state answer for a journal: no state for a test journal or one
// without a Shared letter, else installer_state of its Shared drive.
int installed_state(const Journal& journal);
bool installer_has_run(const Journal& journal);

}  // namespace uxa
