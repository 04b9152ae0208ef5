/*
 * Prepares the next start of the PC to reach Uxa's installer, and journals each change so it can
 * be undone. bitlocker_protects and record_bitlocker set the BitLocker flag first. Arm::run then
 * clears a leftover entry, makes the "Uxa Setup" firmware entry and makes it the next start, and
 * turns off Fast Startup if it is on. When a handover is wanted, it also points Windows' own boot
 * manager entry at the setup loader, or at a door loader placed on the EFI partition. save_
 * records the first journal save that fails in unsaved_, and once that happens hand_over_now and
 * put_back stop making changes.
 */
#include "startup/arm_start.h"

#include "os/drives.h"
#include "os/files.h"
#include "runner/runner.h"
#include "startup/boot_entries.h"
#include "startup/esp_access.h"
#include "startup/fast_startup_script.h"
#include "startup/firmware_boot.h"
#include "startup/grub_cfg.h"
#include "startup/startup_files.h"
#include "util/text.h"

namespace uxa {

std::string bitlocker_script(std::string_view quoted_drive) {
    // When the BitLocker cmdlet doesn't exist, the script answers FullyDecrypted. Either way the
    // status comes out JSON-encoded, so read_answer<std::string> can parse it.
    return "if (-not (Get-Command Get-BitLockerVolume -ErrorAction SilentlyContinue)) { 'FullyDecrypted' | ConvertTo-Json; "
           "return }\n[string](Get-BitLockerVolume -MountPoint " +
           std::string(quoted_drive) + ").VolumeStatus | ConvertTo-Json";
}

bool bitlocker_protects(std::string_view windows_drive) {
    auto colon = windows_drive.find(':');
    // "C:\Windows" becomes "C:", and "D" with no colon becomes "D:". A failed script run counts as
    // protected.
    std::string drive = std::string(windows_drive.substr(0, colon == std::string_view::npos ? 1 : colon)) + ":";
    auto status = read_answer<std::string>(bitlocker_script(ps_quote(drive)));
    return !status || *status != "FullyDecrypted";
}

SaveResult record_bitlocker(Journal& journal, const SaveJournal& save, std::string_view windows_drive) {
    // Test runs never query BitLocker.
    journal.bitlocker = !journal.test && bitlocker_protects(windows_drive);
    return save();
}

namespace {

constexpr const char* kPowerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";

// Runs work with the system's EFI partition reachable; the error when it can't be reached.
std::expected<void, std::string> on_esp(const EspNote& note, const std::function<void(const std::string& root)>& work) {
    auto esp = reach_esp(std::nullopt, note);
    if (!esp) return std::unexpected(esp.error());
    work(esp->root());
    (void)leave_esp(*esp, note);
    return {};
}

class Arm {
public:
    Arm(Journal& j, const ArmJob& job) : j_(j), job_(job) {}

    std::expected<void, std::string> run() {
        // A test run records "next" and changes nothing in the boot configuration.
        if (j_.test) return way("next");
        if (j_.bcd_entry) {
            (void)bcd_({"/delete", *j_.bcd_entry});
            j_.bcd_entry.reset();
            if (auto s = job_.save(); !s) return s;
        }
        if (auto r = make_entry(); !r) return r;
        if (auto r = fast_startup(); !r) return r;
        // With decide, a handover happens only when firmware_prefers_windows confirms the
        // firmware's Windows loader exists on the EFI partition.
        bool wanted = job_.handover == Handover::yes || (job_.handover == Handover::decide && firmware_prefers_windows());
        if (!wanted) return way("next");
        auto how = hand_over_now();
        if (!how) return std::unexpected(how.error());
        return way(*how);
    }

private:
    EspNote esp_note() { return journal_esp_letter(j_, save_); }

    std::expected<void, std::string> way(std::string w) {
        j_.way = std::move(w);
        return job_.save();
    }

    std::expected<void, std::string> make_entry() {
        // The callback puts the new id into the journal as soon as copy_bootmgr has it, so the
        // save that follows records it. An empty error means the output showed no GUID.
        auto id = copy_bootmgr(j_, "Uxa Setup", bcd_, job_.save, [&](const std::string& made) { j_.bcd_entry = made; });
        if (!id) return std::unexpected(id.error().empty() ? std::string("Windows didn't create a startup entry.") : id.error());
        // The entry is pointed at kSetupLoader, added last to the firmware display order, and made
        // the next start through bootsequence.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"/set", *id, "path", kSetupLoader},
                 {"/set", "{fwbootmgr}", "displayorder", *id, "/addlast"},
                 {"/set", "{fwbootmgr}", "bootsequence", *id}})
            if (auto r = bcd_(args); !r) return std::unexpected(r.error());
        return {};
    }

    std::expected<void, std::string> fast_startup() {
        // Only a value of exactly 1 counts; a missing value gives nullopt, which is unequal, so
        // nothing is done. fast_startup_off is saved before the change, so an interrupted run
        // still knows to restore it.
        if (reg_dword(os::RegRoot::local_machine, kPowerKey, "HiberbootEnabled") != 1u) return {};
        j_.fast_startup_off = true;
        if (auto s = job_.save(); !s) return s;
        if (auto r = run_powershell(undo_script::fast_startup("0")); !r) return std::unexpected(r.error());
        return {};
    }

    bool firmware_prefers_windows() {
        // Any failure along the way gives false, which means no handover. Leading backslashes are
        // stripped so that, for example, "\EFI\x.efi" can be appended to the partition root.
        auto boot = read_firmware_boot();
        if (!boot) return false;
        auto loader = windows_first_loader(*boot, bare_guid(job_.esp_guid));
        if (!loader) return false;
        std::string rel(*loader);
        while (rel.starts_with('\\')) rel.erase(0, 1);
        bool there = false;
        (void)on_esp(esp_note(), [&](const std::string& root) { there = os::file_exists(root + rel); });
        return there;
    }

    SaveResult drop_door() {
        j_.door = false;
        return job_.save();
    }

    // The way it took, or a failed journal save.
    std::expected<std::string, std::string> hand_over_now() {
        // With BitLocker on, Windows' entry is left alone. The way reported depends only on
        // whether an earlier handover left bootmgr_path in the journal.
        if (j_.bitlocker.value_or(false)) return std::string(j_.bootmgr_path ? "handover" : "menu");
        std::optional<std::string> e1;
        std::string target = kSetupLoader;
        // nullopt compares unequal to true, so only an explicit true installs the door. door is
        // saved before any files are written, and the target becomes kDoorLoader.
        if (j_.image_door == true) {
            j_.door = true;
            if (auto s = job_.save(); !s) return std::unexpected(s.error());
            std::expected<void, std::string> door;
            auto reached = on_esp(esp_note(), [&](const std::string& root) { door = install_door(root, "uxa", door_cfg(false)); });
            if (!reached) e1 = reached.error();
            else if (!door) e1 = door.error();
            target = kDoorLoader;
        }
        // The handover is tried only when the door step, if any, succeeded.
        if (!e1)
            if (auto r = hand_over(j_, target, bcd_, save_); !r) e1 = r.error();
        // Nothing more may change once the journal can't be saved, not even a put-back.
        if (unsaved_) return std::unexpected(*unsaved_);
        // A direct handover to the setup loader while a door from an earlier run is still
        // journaled removes that door's folder and clears the flag.
        if (!e1 && target == kSetupLoader && j_.door) {
            (void)on_esp(esp_note(), [](const std::string& root) { (void)os::delete_tree(root + "EFI\\uxa-start"); });
            if (auto s = drop_door(); !s) return std::unexpected(s.error());
        }
        if (!e1) {
            job_.detail("Windows' own start-up entry starts Uxa's installer too");
            return std::string("handover");
        }
        // Put-back failures that aren't journal saves become the sentence in the detail event, and
        // the way becomes "menu".
        auto back = put_back(*e1);
        if (!back) return std::unexpected(back.error());
        job_.detail(*back);
        return std::string("menu");
    }

    // What the person is told, or a failed journal save.
    std::expected<std::string, std::string> put_back(const std::string& e1) {
        // unsaved_ is checked right after restoring, because restore_windows_entry saves through
        // save_.
        auto restored = restore_windows_entry(j_, bcd_, save_);
        if (unsaved_) return std::unexpected(*unsaved_);
        if (!restored)
            return "Windows' start-up entry couldn't be pointed at Uxa (" + e1 + "), nor put back (" + restored.error() + ")";
        // A door journaled as present is removed too, so the partition doesn't keep an unused
        // loader.
        if (j_.door) {
            auto reached = on_esp(esp_note(), [](const std::string& root) { (void)os::delete_tree(root + "EFI\\uxa-start"); });
            if (!reached)
                return "Windows' start-up entry couldn't be pointed at Uxa (" + e1 + "), nor put back (" + reached.error() + ")";
            if (auto s = drop_door(); !s) return std::unexpected(s.error());
        }
        return "Windows' start-up entry still starts Windows (" + e1 + ")";
    }

    Journal& j_;
    const ArmJob& job_;
    BcdRunner bcd_ = system_bcdedit();
    std::optional<std::string> unsaved_;
    // Every helper that saves through save_ sets unsaved_ on failure, and nothing clears it again,
    // so one failed save halts the later steps.
    SaveJournal save_ = [this]() -> SaveResult {
        auto s = job_.save();
        if (!s) unsaved_ = s.error();
        return s;
    };
};

}  // namespace

std::expected<void, std::string> arm_start(Journal& journal, const ArmJob& job) { return Arm(journal, job).run(); }

}  // namespace uxa
