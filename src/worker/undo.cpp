#include "worker/undo.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "folders/folder_mover.h"
#include "os/drives.h"
#include "os/env.h"
#include "os/files.h"
#include "records/journal.h"
#include "records/order.h"
#include "runner/runner.h"
#include "startup/boot_entries.h"
#include "startup/dispatcher.h"
#include "startup/esp_access.h"
#include "startup/fast_startup_script.h"
#include "startup/startup_files.h"
#include "survey/disk.h"
#include "util/text.h"
#include "worker/settle.h"
#include "worker/steps/paging.h"
#include "worker/undo_scripts.h"

namespace uxa {

using namespace std::chrono_literals;

std::string count_files_script(std::uint32_t disk, std::string_view guid) {
    return undo_script::count_files(std::to_string(disk), ps_quote(guid), ps_quote(".uxa-setup"));
}

namespace {

class Undo {
public:
    Undo(std::string_view dir, Journal journal, ipc::Events& events, const ipc::Clock& clock)
        : dir_(dir), j_(std::move(journal)), events_(events), clock_(clock), disk_(std::to_string(j_.disk.value_or(0))) {}

    UndoResult run();

private:
    // What the undo changed is on the disk before the journal says it is undone.
    [[nodiscard]] SaveResult save() {
        if (auto r = settle({}); !r) return std::unexpected(r.error());
        return save_journal(dir_, j_);
    }
    void sink(std::string_view title) { events_.emit({{"type", "detail"}, {"id", "undo"}, {"detail", std::string(title)}}); }

    std::expected<void, std::string> windows_entry();
    SaveResult on_esp(const std::optional<EspPartition>& partition, const std::function<void(const std::string&)>& work);
    SaveResult door();
    SaveResult startup_files();
    SaveResult folders_back();
    std::expected<void, std::string> unrecorded_partition();
    std::expected<void, std::string> partitions();
    std::optional<std::string> never_removed(const Disk& disk, std::string_view guid) const;
    std::expected<void, std::string> windows_size();

    std::string dir_;
    Journal j_;
    ipc::Events& events_;
    const ipc::Clock& clock_;
    std::string disk_;
    std::optional<std::string> kept_;  // why the Shared drive stays
};

std::expected<void, std::string> Undo::windows_entry() {
    sink("Pointing Windows' start-up entry back at Windows");
    bool unsaved = false;
    auto r = restore_windows_entry(j_, system_bcdedit(), [&] {
        auto s = save();
        unsaved = !s;
        return s;
    });
    if (unsaved) return r;
    if (!r)
        return std::unexpected("Windows' start-up entry couldn't be pointed back at Windows (" + r.error() +
                               "), so Setup stopped there. Open Setup again to finish putting everything back.");
    return {};
}

// Work on the EFI partition, with its letter for the moment journaled. Only a
// failed save is an error: an unreachable partition is passed over.
SaveResult Undo::on_esp(const std::optional<EspPartition>& partition, const std::function<void(const std::string&)>& work) {
    const EspNote note = journal_esp_letter(j_, [&] { return save(); });
    auto esp = reach_esp(partition, note);
    if (!esp) return j_.esp_letter ? SaveResult(std::unexpected(esp.error())) : SaveResult{};  // the note wasn't saved
    work(esp->root());
    // FAT keeps deletes in the cache: they reach the disk before the journal forgets them.
    if (auto flushed = os::flush_volume(esp->root()); !flushed) {
        (void)leave_esp(*esp, note);
        return std::unexpected("Windows couldn't write the EFI partition to the disk (" + flushed.error() + ").");
    }
    // A letter that can't be taken away stays recorded; the save after taking it must succeed.
    if (auto left = leave_esp(*esp, note); !left && !j_.esp_letter) return std::unexpected(left.error());
    return {};
}

// The door is a convenience of Uxa's menu: any failure to remove it is ignored.
SaveResult Undo::door() {
    sink("Removing Uxa's door");
    if (auto s = on_esp(std::nullopt, [](const std::string& root) { (void)os::delete_tree(root + "EFI\\uxa-start"); }); !s)
        return s;
    j_.door = false;
    return save();
}

bool listed(const std::optional<std::vector<std::string>>& names, std::string_view name) {
    if (!names) return false;
    for (const auto& n : *names)
        if (iequals_ascii(n, name)) return true;
    return false;
}

SaveResult Undo::startup_files() {
    sink("Removing Uxa's startup files");
    // Loader folders Setup may have put there. Without a record of what stood
    // there before, ubuntu and uxa-repair may be the person's own: left alone.
    std::vector<std::string> folders = {"uxa"};
    for (const char* name : {"ubuntu", "uxa-repair"})
        if (j_.efi_before && !listed(j_.efi_before, name)) folders.push_back(name);

    // Through the disk's own partition number when Windows names it, else as the system's.
    auto n = esp_number(j_.disk.value_or(0));
    std::optional<EspPartition> partition;
    if (n) partition = EspPartition{j_.disk.value_or(0), *n};
    // The dispatcher first: it lives in a vendor folder that may stay.
    auto gone = on_esp(partition, [&](const std::string& root) {
        remove_dispatcher(j_, root);
        for (const auto& name : folders) (void)os::delete_tree(root + "EFI\\" + name);
    });
    if (!gone) return gone;
    remove_firmware_entries(folders, system_bcdedit());
    j_.esp_dir = false;
    return save();
}

// The folder's name as the person knows it: the last part of its old path.
std::string folder_name(const Moved& m) {
    auto cut = m.from.find_last_of("\\/");
    std::string name = cut == std::string::npos ? m.from : m.from.substr(cut + 1);
    return name.empty() ? m.id : name;
}

// Folders handed to Windows whose move never reached the journal: each found
// at its target goes back like a recorded one.
std::vector<Moved> to_move_back(const Journal& j) {
    std::vector<Moved> out = j.moved;
    for (const auto& m : j.moving) {
        bool recorded = false;
        for (const auto& r : j.moved) recorded = recorded || r.id == m.id;
        if (!recorded) out.push_back({m.id, m.from, m.to, 0, 0});
    }
    return out;
}

SaveResult Undo::folders_back() {
    sink("Moving your folders back");
    std::vector<Moved> back = to_move_back(j_);
    std::optional<MoveBackFailures> failures;
    if (j_.move_here) {
        failures = move_folders_back(back, j_.test, {});
    } else {
        Json moved = Json::array();
        for (const auto& m : back) moved.push_back(m.write());
        Json request = {{"type", "request"}, {"id", "move_back"}, {"test", j_.test}, {"moved", moved}};
        if (auto answer = ipc::send_request(events_, request, 21600s, clock_)) failures = read_move_back_failures(*answer);
    }
    if (!failures) {
        failures.emplace();
        for (const auto& m : back) failures->emplace_back(m, "Setup's window wasn't there to move it");
    }
    if (!failures->empty()) {
        std::string list;
        for (const auto& [m, reason] : *failures) {
            if (!list.empty()) list += ", ";
            list += folder_name(m) + " (" + reason + ")";
        }
        kept_ = "Some of your folders are still on the Shared drive, where Windows finds them: " + list + ".";
    }
    // Windows' moves back leave the files' bytes and names in its caches: the
    // copies at home and the deletes on Shared both reach the disk, or a cut
    // could bring the files back on Shared beside their copies at home.
    std::set<std::string> volumes;
    for (const auto& m : back)
        for (const auto& path : {m.from, m.to})
            if (path.size() >= 3 && path[1] == ':') volumes.insert(path.substr(0, 3));
    for (const auto& v : volumes) {
        auto flushed = os::flush_volume(v);
        if (!flushed) return std::unexpected("Windows couldn't write " + v + " to the disk (" + flushed.error() + ").");
    }
    j_.moved.clear();
    j_.moving.clear();
    j_.test_folder = false;
    return save();
}

// Why a partition must stay whatever the journal says: it holds Windows, it
// is the EFI partition, or it was there before the install.
std::optional<std::string> Undo::never_removed(const Disk& disk, std::string_view guid) const {
    auto same = [&](std::string_view other) { return bare_guid(other) == bare_guid(guid); };
    if (j_.windows_guid && same(*j_.windows_guid)) return "holds Windows";
    std::string windows = os::system_drive().substr(0, 1);
    for (const auto& p : disk.partitions) {
        if (!same(p.guid)) continue;
        if (is_gpt_type(p.gpt_type, kEspType)) return "is the EFI system partition";
        if (p.drive_letter && iequals_ascii(p.drive_letter->substr(0, 1), windows)) return "holds Windows";
    }
    if (j_.partitions_before)
        for (const auto& before : *j_.partitions_before)
            if (same(before)) return "was on this disk before Setup started";
    return std::nullopt;
}

std::expected<void, std::string> stop_removing(const std::string& detail) {
    return std::unexpected("Couldn't remove a partition Setup made: " + detail);
}

// A partition asked of Windows whose name never reached the journal: the
// space it was planned for was free before, so what lies there now is ours.
std::expected<void, std::string> Undo::unrecorded_partition() {
    const PlannedPartition& planned = *j_.creating;
    auto disk = read_disk(static_cast<std::int32_t>(j_.disk.value_or(0)));
    if (!disk) return stop_removing(disk.error());
    for (const auto& p : disk->partitions) {
        bool overlaps = p.offset < planned.offset + planned.size && planned.offset < p.offset + p.size;
        bool recorded = std::any_of(j_.created.begin(), j_.created.end(),
                                    [&](const std::string& g) { return iequals_ascii(g, p.guid); });
        if (!overlaps || recorded || !is_gpt_type(p.gpt_type, planned.type) || never_removed(*disk, p.guid)) continue;
        auto removed = run_powershell(undo_script::remove_partition(disk_, ps_quote(p.guid)));
        if (!removed) return stop_removing(removed.error());
    }
    j_.creating.reset();
    return save();
}

std::expected<void, std::string> Undo::partitions() {
    sink("Removing Uxa's partitions");
    auto stop = stop_removing;
    if (j_.creating)
        if (auto r = unrecorded_partition(); !r) return r;
    auto disk = read_disk(static_cast<std::int32_t>(j_.disk.value_or(0)));
    if (!disk) return stop(disk.error());
    while (!j_.created.empty()) {
        const std::string guid = j_.created.back();
        if (auto why = never_removed(*disk, guid))
            return stop("Setup's record names " + guid + ", which " + *why + ", so Setup left it alone.");
        bool shared = j_.shared_guid && iequals_ascii(guid, *j_.shared_guid);
        if (shared && !kept_) {
            // The person may have put files on Shared since: those stay.
            auto files = read_answer<std::uint64_t>(count_files_script(j_.disk.value_or(0), guid));
            if (!files) return stop(files.error());
            if (*files > 0)
                kept_ = "The Shared drive holds " + std::to_string(*files) + " file" + (*files == 1 ? "" : "s") +
                        " of yours.";
        }
        if (shared && kept_) {
            j_.created.pop_back();
            if (auto s = save(); !s) return std::unexpected(s.error());
            continue;
        }
        auto removed = run_powershell(undo_script::remove_partition(disk_, ps_quote(guid)));
        if (!removed) return stop(removed.error());
        if (shared) {
            j_.shared_guid.reset();
            j_.shared_letter.reset();
        }
        if (j_.setup_guid && iequals_ascii(guid, *j_.setup_guid)) j_.setup_guid.reset();
        j_.created.pop_back();
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    return {};
}

std::expected<void, std::string> Undo::windows_size() {
    sink("Giving the space back to Windows");
    // Shared stays when it was kept now or by an earlier, interrupted undo.
    bool shared_stays = j_.shared_guid.has_value();
    std::string guid = ps_quote(*j_.windows_guid);
    auto script = shared_stays ? undo_script::grow_to_max(disk_, guid)
                               : undo_script::grow_back(disk_, guid, std::to_string(*j_.windows_original_size));
    auto r = run_powershell(script);
    if (!r) return std::unexpected("Couldn't give the space back to Windows: " + r.error());
    j_.windows_original_size.reset();
    return save();
}

UndoResult Undo::run() {
    if (!j_.test && (j_.bootmgr_path || j_.windows_entry))
        if (auto r = windows_entry(); !r) return std::unexpected(r.error());
    if (j_.copy_description) {
        sink("Removing the startup entry");
        if (auto s = remove_unrecorded_copy(j_, system_bcdedit(), [&] { return save(); }); !s) return std::unexpected(s.error());
    }
    if (j_.esp_letter)
        if (auto s = take_esp_letter_away(j_, [&] { return save(); },
                                          [&] { sink("Taking the EFI partition's drive letter away"); });
            !s)
            return std::unexpected(s.error());
    if (j_.door && !j_.test)
        if (auto s = door(); !s) return std::unexpected(s.error());
    if (j_.bitlocker_suspended) {
        sink("Turning BitLocker protection back on");
        (void)run_powershell(undo_script::kResumeBitLocker);
        j_.bitlocker_suspended = false;
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    if (j_.bcd_entry) {
        sink("Removing the startup entry");
        (void)run_bcdedit(std::nullopt, {"/delete", *j_.bcd_entry});
        j_.bcd_entry.reset();
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    if (j_.esp_dir || j_.dispatcher)
        if (auto s = startup_files(); !s) return std::unexpected(s.error());
    if (j_.fast_startup_off) {
        sink("Turning Fast Startup back on");
        auto r = run_powershell(undo_script::fast_startup("1"));
        if (!r) return std::unexpected("Couldn't turn Fast Startup back on: " + r.error());
        j_.fast_startup_off = false;
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    if (!j_.moved.empty() || !j_.moving.empty() || j_.test_folder)
        if (auto s = folders_back(); !s) return std::unexpected(s.error());
    if (!j_.created.empty() || j_.creating)
        if (auto r = partitions(); !r) return std::unexpected(r.error());
    if (j_.windows_original_size && j_.windows_guid)
        if (auto r = windows_size(); !r) return std::unexpected(r.error());
    if (j_.protection_on) {
        sink("Turning restore points back off");
        (void)run_powershell(j_.protection_drive ? undo_script::disable_restore(ps_quote(*j_.protection_drive))
                                                 : std::string(undo_script::kDisableRestore));
        j_.protection_on = false;
        j_.protection_drive.reset();
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    if (j_.pagefile || j_.hibernation_off) {
        sink(j_.pagefile ? "Turning Windows' page file back on" : "Turning hibernation back on");
        auto r = restore_paging(j_);
        auto s = save();
        if (!r) return std::unexpected(r.error());
        if (!s) return std::unexpected(s.error());
    }
    (void)os::delete_file(plan_path(dir_));
    delete_journal(dir_);
    if (kept_) return *kept_ + " Setup left the Shared drive in place; everything else is back as it was.";
    return std::nullopt;
}

}  // namespace

UndoResult undo(std::string_view state_dir, ipc::Events& events, const ipc::Clock& clock) {
    auto journal = load_trusted_journal(state_dir);
    if (!journal) return std::unexpected(journal.error());
    if (!*journal) return std::nullopt;
    return Undo(state_dir, std::move(**journal), events, clock).run();
}

}  // namespace uxa
