/*
 * Turns the Journal into JSON and back, and keeps it in two copies with the same journal.json
 * name: one in the folder given by os::protected_state_dir and one in the person's state folder.
 * save_journal writes the protected copy before the person's, load_journal reads only the
 * person's, and load_trusted_journal compares both and yields the protected one only when they
 * agree or the person's copy is missing. The rest answers later runs: whether Windows has
 * restarted since a finished run, judged by BootId or by a boot time rounded to the minute, and
 * what the installer left on the Shared drive.
 */
#include "records/journal.h"

#include "os/clock.h"
#include "os/files.h"
#include "os/hash.h"
#include "os/protected_dir.h"
#include "runner/runner.h"
#include "util/text.h"

namespace uxa {

namespace {

// Keeps the order of moved; an empty vector gives an empty array, not null.
Json moved_list(const std::vector<Moved>& moved) {
    Json a = Json::array();
    for (const auto& m : moved) a.push_back(m.write());
    return a;
}

// The registry key whose BootId value current_boot_id reads under HKEY_LOCAL_MACHINE.
constexpr const char* kPrefetchKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters";

}  // namespace

PlannedPartition PlannedPartition::read(const Fields& f) {
    return {f.get<std::uint64_t>("offset"), f.get<std::uint64_t>("size"), f.get<std::string>("type")};
}

Json PlannedPartition::write() const { return {{"offset", offset}, {"size", size}, {"type", type}}; }

// Every key is read with opt: lists default to empty and flags to false, while the other optionals
// stay empty, so a missing efi_before, pagefile or copy_before differs from an empty list, and a
// missing bitlocker or image_door differs from false.
Journal Journal::read(const Fields& f) {
    Journal j;
    j.disk = f.opt<std::uint32_t>("disk");
    j.windows_guid = f.opt<std::string>("windows_guid");
    j.windows_original_size = f.opt<std::uint64_t>("windows_original_size");
    j.created = f.opt<std::vector<std::string>>("created").value_or(std::vector<std::string>{});
    j.shared_letter = f.opt<std::string>("shared_letter");
    j.moved = f.opt<std::vector<Moved>>("moved").value_or(std::vector<Moved>{});
    j.fast_startup_off = f.opt<bool>("fast_startup_off").value_or(false);
    j.protection_on = f.opt<bool>("protection_on").value_or(false);
    j.protection_drive = f.opt<std::string>("protection_drive");
    j.shared_guid = f.opt<std::string>("shared_guid");
    j.setup_guid = f.opt<std::string>("setup_guid");
    j.image_sha256 = f.opt<std::string>("image_sha256");
    j.answers_sha256 = f.opt<std::string>("answers_sha256");
    j.efi_before = f.opt<std::vector<std::string>>("efi_before");
    j.move_here = f.opt<bool>("move_here").value_or(false);
    j.esp_dir = f.opt<bool>("esp_dir").value_or(false);
    j.bcd_entry = f.opt<std::string>("bcd_entry");
    j.bitlocker_suspended = f.opt<bool>("bitlocker_suspended").value_or(false);
    j.finished = f.opt<bool>("finished").value_or(false);
    j.boot_time = f.opt<std::uint64_t>("boot_time");
    j.test = f.opt<bool>("test").value_or(false);
    j.pagefile = f.opt<std::vector<std::string>>("pagefile");
    j.hibernation_off = f.opt<bool>("hibernation_off").value_or(false);
    j.restart_pending = f.opt<std::uint64_t>("restart_pending");
    j.boot_id = f.opt<std::uint32_t>("boot_id");
    j.restart_pending_id = f.opt<std::uint32_t>("restart_pending_id");
    j.way = f.opt<std::string>("way");
    j.last_start = f.opt<std::string>("last_start");
    j.bootmgr_path = f.opt<std::string>("bootmgr_path");
    j.windows_entry = f.opt<std::string>("windows_entry");
    j.door = f.opt<bool>("door").value_or(false);
    j.startup_first = f.opt<std::string>("startup_first");
    j.bitlocker = f.opt<bool>("bitlocker");
    j.image_door = f.opt<bool>("image_door");
    j.startup_only = f.opt<bool>("startup_only").value_or(false);
    j.copy_description = f.opt<std::string>("copy_description");
    j.copy_before = f.opt<std::vector<std::string>>("copy_before");
    j.esp_letter = f.opt<std::string>("esp_letter");
    j.creating = f.opt<PlannedPartition>("creating");
    j.test_folder = f.opt<bool>("test_folder").value_or(false);
    j.moving = f.opt<std::vector<MoveIntent>>("moving").value_or(std::vector<MoveIntent>{});
    j.partitions_before = f.opt<std::vector<std::string>>("partitions_before");
    j.dispatcher = f.opt<std::string>("dispatcher");
    j.dispatcher_made = f.opt<std::vector<std::string>>("dispatcher_made");
    return j;
}

// Every field is written, empty optionals as null, so the document always has the same keys in
// field order; bools and the created, moved and moving lists are never null.
Json Journal::write() const {
    Json j = Json::object();
    j["disk"] = or_null(disk);
    j["windows_guid"] = or_null(windows_guid);
    j["windows_original_size"] = or_null(windows_original_size);
    j["created"] = created;
    j["shared_letter"] = or_null(shared_letter);
    j["moved"] = moved_list(moved);
    j["fast_startup_off"] = fast_startup_off;
    j["protection_on"] = protection_on;
    j["protection_drive"] = or_null(protection_drive);
    j["shared_guid"] = or_null(shared_guid);
    j["setup_guid"] = or_null(setup_guid);
    j["image_sha256"] = or_null(image_sha256);
    j["answers_sha256"] = or_null(answers_sha256);
    j["efi_before"] = or_null(efi_before);
    j["move_here"] = move_here;
    j["esp_dir"] = esp_dir;
    j["bcd_entry"] = or_null(bcd_entry);
    j["bitlocker_suspended"] = bitlocker_suspended;
    j["finished"] = finished;
    j["boot_time"] = or_null(boot_time);
    j["test"] = test;
    j["pagefile"] = or_null(pagefile);
    j["hibernation_off"] = hibernation_off;
    j["restart_pending"] = or_null(restart_pending);
    j["boot_id"] = or_null(boot_id);
    j["restart_pending_id"] = or_null(restart_pending_id);
    j["way"] = or_null(way);
    j["last_start"] = or_null(last_start);
    j["bootmgr_path"] = or_null(bootmgr_path);
    j["windows_entry"] = or_null(windows_entry);
    j["door"] = door;
    j["startup_first"] = or_null(startup_first);
    j["bitlocker"] = or_null(bitlocker);
    j["image_door"] = or_null(image_door);
    j["startup_only"] = startup_only;
    j["copy_description"] = or_null(copy_description);
    j["copy_before"] = or_null(copy_before);
    j["esp_letter"] = or_null(esp_letter);
    j["creating"] = creating ? creating->write() : Json(nullptr);
    j["test_folder"] = test_folder;
    Json moving_list = Json::array();
    for (const auto& m : moving) moving_list.push_back(m.write());
    j["moving"] = std::move(moving_list);
    j["partitions_before"] = or_null(partitions_before);
    j["dispatcher"] = or_null(dispatcher);
    j["dispatcher_made"] = or_null(dispatcher_made);
    return j;
}

// An optional counts once it holds a value, even an empty string: a bcd_entry of "" still makes
// this true.
bool records_changes(const Journal& j) {
    return j.creating || !j.created.empty() || j.windows_original_size || j.protection_on || j.fast_startup_off ||
           j.bitlocker_suspended || !j.moving.empty() || !j.moved.empty() || j.esp_dir || j.bcd_entry ||
           j.copy_description || j.test_folder || j.dispatcher;
}

std::string journal_path(std::string_view state_dir) { return os::join_path(state_dir, "journal.json"); }

namespace {

enum class Copy { missing, damaged, read };

struct Found {
    Copy copy = Copy::missing;
    Journal journal;
};

// Missing only when no file exists; a file that can't be read within os::kRecordLimit or doesn't
// parse as a Journal is damaged, never treated as missing.
Found read_copy(std::string_view dir) {
    std::string path = journal_path(dir);
    if (!os::file_exists(path)) return {};
    auto text = os::read_file(path, os::kRecordLimit);
    if (!text) return {Copy::damaged, {}};
    auto journal = read_record<Journal>(*text);
    if (!journal) return {Copy::damaged, {}};
    return {Copy::read, *journal};
}

// The temporary file sits in the same folder as journal.json, and a failure becomes the sentence a
// person sees.
SaveResult write_copy(std::string_view dir, const std::string& text) {
    auto saved = os::write_file_atomic(journal_path(dir), text, os::join_path(dir, "journal.tmp"));
    if (!saved)
        return std::unexpected("Setup couldn't save its record of the changes it made (journal.json: " + saved.error() +
                               "), so it stopped before changing this PC further.");
    return {};
}

}  // namespace

// A damaged copy gives nothing here just as a missing one does; only load_trusted_journal tells
// the two apart.
std::optional<Journal> load_journal(std::string_view state_dir) {
    auto found = read_copy(state_dir);
    if (found.copy != Copy::read) return std::nullopt;
    return found.journal;
}

// Either copy damaged wins over everything; with the person's copy missing the protected one is
// used as it is, and with it present the two must compare equal field by field. When
// os::trusted_state_dir gives nothing, the protected copy counts as missing, so an existing
// person's copy then yields kJournalChanged.
std::expected<std::optional<Journal>, std::string> load_trusted_journal(std::string_view state_dir) {
    // Reading changes nothing: a folder that isn't (yet) protected holds no trusted copy.
    auto trusted_dir = os::trusted_state_dir();
    Found trusted = trusted_dir ? read_copy(*trusted_dir) : Found{};
    auto own = read_copy(state_dir);
    if (trusted.copy == Copy::damaged || own.copy == Copy::damaged) return std::unexpected(std::string(kJournalDamaged));
    if (own.copy == Copy::missing) {
        if (trusted.copy == Copy::missing) return std::nullopt;
        return trusted.journal;
    }
    if (trusted.copy == Copy::missing || !(trusted.journal == own.journal))
        return std::unexpected(std::string(kJournalChanged));
    return trusted.journal;
}

// Text that isn't valid UTF-8 is replaced rather than making dump throw, and the text ends with a
// newline.
std::string journal_text(const Journal& journal) { return journal.write().dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// The protected folder is obtained before either copy is touched, so a failure here leaves both
// copies as they were.
SaveResult save_journal(std::string_view state_dir, const Journal& journal) {
    auto trusted_dir = os::protected_state_dir();
    if (!trusted_dir)
        return std::unexpected("Setup couldn't save its record of the changes it made (" + trusted_dir.error() +
                               "), so it stopped before changing this PC further.");
    std::string text = journal_text(journal);
    (void)os::delete_file(journal_path(state_dir));
    if (auto s = write_copy(*trusted_dir, text); !s) return s;
    return write_copy(state_dir, text);
}

// Uses os::trusted_state_dir, not os::protected_state_dir, so when it gives nothing only the
// person's copy is deleted.
void delete_journal(std::string_view state_dir) {
    (void)os::delete_file(journal_path(state_dir));
    if (auto trusted_dir = os::trusted_state_dir()) (void)os::delete_file(journal_path(*trusted_dir));
}

// Adding 30 before cutting to a whole minute rounds to the nearest minute: a boot 1000 s after the
// epoch gives 1030 / 60 * 60 = 1020. A negative clock or an uptime longer than the clock gives 0.
std::uint64_t current_boot_time() {
    std::int64_t now = os::unix_time();
    std::uint64_t up = os::uptime_seconds();
    if (now < 0 || up > static_cast<std::uint64_t>(now)) return 0;
    std::uint64_t boot = static_cast<std::uint64_t>(now) - up;
    return (boot + 30) / 60 * 60;
}

std::optional<std::uint32_t> current_boot_id() { return reg_dword(os::RegRoot::local_machine, kPrefetchKey, "BootId"); }

// A recorded BootId that can be read now decides alone, and equal ids mean no restart without
// looking at the boot time. Otherwise boot times more than 120 s apart count as a restart: then
// 1020 and now 1080 differ by 60, so false; now 1200 differs by 180, so true.
bool restarted_since_finished(const Journal& journal) {
    if (!journal.finished) return false;
    if (journal.boot_id) {
        if (auto now = current_boot_id()) return *now != *journal.boot_id;
    }
    if (!journal.boot_time) return false;
    std::uint64_t now = current_boot_time();
    std::uint64_t then = *journal.boot_time;
    return (now > then ? now - then : then - now) > 120;
}

// Gives 2 only when autoinstall.yaml can be read, a hash was recorded and its hex matches ignoring
// letter case; a folder whose file is unreadable or different gives 1.
int installer_state(std::string_view root, const std::optional<std::string>& answers_sha256) {
    if (!os::directory_exists(root)) return kInstallerNoState;
    auto folder = os::join_path(root, ".uxa-setup");
    if (!os::directory_exists(folder)) return 0;
    auto answers = os::read_file(os::join_path(folder, "autoinstall.yaml"), os::kRecordLimit);
    return answers && answers_sha256 && iequals_ascii(os::sha256_hex(*answers), *answers_sha256) ? 2 : 1;
}

// The root is built as the letter plus ":\": a shared_letter of "S" checks "S:\".
int installed_state(const Journal& journal) {
    if (journal.test || !journal.shared_letter || journal.shared_letter->empty()) return kInstallerNoState;
    return installer_state(*journal.shared_letter + ":\\", journal.answers_sha256);
}

// Any state but 2 counts as having run, so 0, 1 and 255 all pass once the run is finished and
// Windows has restarted since.
bool installer_has_run(const Journal& journal) {
    return journal.finished && restarted_since_finished(journal) && installed_state(journal) != kInstallerPending;
}

}  // namespace uxa
