// `--startup {first}`: after Uxa is installed, which system starts first.
// "uxa" hands Windows' own entry over to the door, which starts Uxa's menu;
// "windows" points it back at Windows and removes the door.
#include <chrono>
#include <thread>

#include "ipc/events.h"
#include "ipc/exit_codes.h"
#include "os/clock.h"
#include "os/drives.h"
#include "os/env.h"
#include "os/files.h"
#include "records/journal.h"
#include "runner/runner.h"
#include "startup/arm_start.h"
#include "startup/boot_entries.h"
#include "startup/env_block.h"
#include "startup/esp_access.h"
#include "startup/grub_cfg.h"
#include "startup/startup_files.h"
#include "startup/startup_mode.h"
#include "util/text.h"
#include "util/utc_time.h"

namespace uxa {

namespace {

// Returned only when the choice is neither "uxa" nor "windows", before any journal is read.
constexpr int kExitBadChoice = 2;

// Accepts only the bare 36-character form, hex digits with dashes at 8, 13, 18 and 23, in either
// case. A braced 38-character text fails the size check.
bool guid_form(std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}

// The Shared GUID for uxa-setup.cfg: the journal's, else the old file's "set uxa_transfer=" line.
std::string transfer_for(const Journal& j, std::string_view old_cfg) {
    // The journal's Shared GUID wins. The file fallback trims and lowercases what follows the
    // 17-character prefix, so "set uxa_transfer= ABC" gives "abc". An empty result makes refresh
    // skip its rewrite, because guid_form rejects it.
    if (j.shared_guid) return bare_guid(*j.shared_guid);
    for (const auto& line : split(old_cfg, '\n')) {
        auto t = trim(line);
        if (t.starts_with("set uxa_transfer=")) return to_lower_ascii(trim(t.substr(17)));
    }
    return "";
}

// Carries one choice through run. j_ starts as the loaded journal, or a fresh start-up-only one,
// and every save() writes it to dir_, so each helper saves after any step that must survive an
// interruption.
class StartupChoice {
public:
    StartupChoice(std::string first, std::string dir, ipc::Events& events) : first_(std::move(first)), dir_(std::move(dir)), events_(events) {}

    int run();

private:
    // Each failure becomes a failed event with undone false and startup true, followed by
    // kExitFailed; nothing done earlier is rolled back here.
    int fail(const std::string& message) {
        events_.emit({{"type", "failed"}, {"message", message}, {"undone", false}, {"startup", true}});
        return kExitFailed;
    }
    [[nodiscard]] SaveResult save() { return save_journal(dir_, j_); }
    std::optional<std::string> refusal(const std::optional<Journal>& j) const;
    std::optional<std::string> refresh(const std::string& root);
    std::optional<std::string> choose_uxa(const std::string& root);
    std::optional<std::string> choose_windows(const std::string& root);

    std::string first_, dir_;
    ipc::Events& events_;
    Journal j_;
};

std::optional<std::string> StartupChoice::refusal(const std::optional<Journal>& j) const {
    // No journal allows the choice. A test run's journal is refused, as is a finished install that
    // hasn't restarted or whose installer is pending. So is an unfinished setup that records
    // changes, unless it is start-up only.
    if (!j) return std::nullopt;
    if (j->test)
        return "Setup's record here is a test run's, so it leaves this PC's start-up alone. Open Setup without the test "
               "options.";
    if (j->finished && (!restarted_since_finished(*j) || installed_state(*j) == kInstallerPending))
        return "Uxa isn't installed yet: her installer starts when this PC restarts. Restart, then choose again.";
    if (!j->finished && !j->startup_only && records_changes(*j))
        return "Setup is still preparing this PC for Uxa. Finish or undo that first, then choose again.";
    return std::nullopt;
}

// Setup's folder, when Uxa's loaders are there: the installer is never armed
// again, and uxa-setup.cfg and the finder are written anew with today's
// BitLocker state. A file that can't be written ends the choice.
std::optional<std::string> StartupChoice::refresh(const std::string& root) {
    const std::string dir = root + "EFI\\uxa\\";
    auto old_cfg = os::read_file(dir + "uxa-setup.cfg");
    // With no uxa-setup.cfg or no installed shim there is nothing to refresh; returning none
    // counts as success, so the choice goes on.
    if (!old_cfg || !os::file_exists(root + "EFI\\ubuntu\\shimx64.efi")) return std::nullopt;
    std::string transfer = transfer_for(j_, *old_cfg);
    // Without a well-formed transfer GUID the files are left as they are rather than rewritten
    // with a bad value.
    if (!guid_form(transfer)) return std::nullopt;
    const bool bitlocker = j_.bitlocker.value_or(false);
    std::vector<std::pair<std::string, std::string>> files;
    // grubenv is rewritten only if it exists; uxa_armed becomes "0" and the other variables are
    // kept.
    if (auto env = os::read_file(dir + "grubenv")) {
        auto vars = read_env_block(*env);
        vars["uxa_armed"] = "0";
        files.emplace_back("grubenv", write_env_block({vars.begin(), vars.end()}));
    }
    files.emplace_back("uxa-setup.cfg", setup_cfg(utc_text(os::unix_time()), bitlocker, needs_marker(j_), transfer));
    auto finder = os::read_file(dir + "grub.cfg");
    // The finder keeps the identifier read from the current grub.cfg when there is one; an
    // unreadable file passes none.
    files.emplace_back("grub.cfg", image_finder_cfg(finder ? finder_identifier(*finder) : std::nullopt, bitlocker));
    // Files are written in order: grubenv, uxa-setup.cfg, grub.cfg. The first failure stops the
    // loop, and the files before it stay rewritten.
    for (const auto& [name, text] : files)
        if (auto r = os::write_file_atomic(dir + name, text); !r)
            return "Setup couldn't update its start-up files on the EFI partition (" + r.error() + "). Choose again.";
    return std::nullopt;
}

std::optional<std::string> StartupChoice::choose_uxa(const std::string& root) {
    const std::string ubuntu = root + "EFI\\ubuntu\\";
    // Both the installed system's shim and its GRUB must already be on the partition before
    // anything is changed.
    if (!os::file_exists(ubuntu + "shimx64.efi") || !os::file_exists(ubuntu + "grubx64.efi"))
        return "Uxa's start-up files aren't on this PC's EFI partition, so she can't start first. Start Uxa once from "
               "the PC's start-up menu, then choose again.";
    // door is recorded and saved before any door file is placed.
    j_.door = true;
    if (auto s = save(); !s) return s.error();
    if (auto r = install_door(root, "ubuntu", door_cfg(true)); !r)
        return "Setup couldn't put Uxa's start-up files in place (" + r.error() +
               "). Make room on the EFI partition, then choose again.";
    // hand_over saves through the callback before each boot-entry change; startup_first is set
    // only after it succeeded.
    if (auto r = hand_over(j_, kDoorLoader, system_bcdedit(), [&] { return save(); }); !r)
        return "Windows' start-up entry couldn't be pointed at Uxa's door (" + r.error() + "). Choose again.";
    j_.startup_first = "uxa";
    if (auto s = save(); !s) return s.error();
    return std::nullopt;
}

std::optional<std::string> StartupChoice::choose_windows(const std::string& root) {
    // The boot entry is restored first. Only if that worked is the door folder deleted, with the
    // result ignored, and the handover fields cleared so a later choice starts from nothing.
    if (auto r = restore_windows_entry(j_, system_bcdedit(), [&] { return save(); }); !r)
        return "Windows' start-up entry couldn't be pointed back at Windows (" + r.error() + "). Choose again.";
    (void)os::delete_tree(root + "EFI\\uxa-start");
    j_.door = false;
    j_.bootmgr_path.reset();
    j_.windows_entry.reset();
    j_.startup_first = "windows";
    if (auto s = save(); !s) return s.error();
    return std::nullopt;
}

// The order is needed: check the journal, release a leftover EFI letter, record BitLocker and
// save, reach the partition, then refresh and choose. leave_esp is always called before the
// outcome is reported.
int StartupChoice::run() {
    auto trusted = load_trusted_journal(dir_);
    if (!trusted) return fail(trusted.error());
    auto& journal = *trusted;
    if (auto why = refusal(journal)) return fail(*why);
    // A loaded journal equal to a default Journal counts as none. A fresh one is marked
    // startup_only, which refusal's unfinished-setup check later lets through.
    if (journal && !(*journal == Journal{})) {
        j_ = std::move(*journal);
    } else {
        j_ = Journal{};
        j_.startup_only = true;
    }
    // A choice killed while the EFI partition had a letter for the moment: that letter goes first.
    if (auto s = take_esp_letter_away(j_, [&] { return save(); }); !s) return fail(s.error());
    // BitLocker is read again on every run and stored in j_, where refresh also uses it.
    j_.bitlocker = bitlocker_protects(os::system_drive());
    // Changing Windows' own entry would make BitLocker ask for its recovery key.
    if (*j_.bitlocker && (first_ == "uxa" || j_.bootmgr_path || j_.windows_entry))
        return fail("BitLocker protects Windows' drive, so Setup leaves how this PC starts alone. Pick Uxa or Windows in "
                    "the PC's start-up menu as it starts.");
    if (auto s = save(); !s) return fail(s.error());
    const EspNote note = journal_esp_letter(j_, [&] { return save(); });
    auto esp = reach_esp(std::nullopt, note);
    if (!esp)
        return fail(esp.error() == kNoEspLetter ? esp.error()
                                                : "Setup couldn't reach the EFI partition (" + esp.error() + "). Choose again.");
    auto error = refresh(esp->root());
    // The choice is applied only if refresh reported no error.
    if (!error) error = first_ == "uxa" ? choose_uxa(esp->root()) : choose_windows(esp->root());
    // A letter that can't be taken away stays recorded: the undo takes it.
    (void)leave_esp(*esp, note);
    if (error) return fail(*error);
    events_.emit({{"type", "startup"}, {"first", first_}});
    return kExitOk;
}

}  // namespace

int run_startup_mode(const std::string& first, const std::string& state_dir, bool dry_run) {
    auto events = ipc::open_events(state_dir);
    // Without an events channel nothing can be reported, so this exit comes before the choice is
    // even checked.
    if (!events) return kExitNoEvents;
    if (first != "uxa" && first != "windows") {
        events->emit({{"type", "failed"},
                      {"message", "Setup didn't understand which system should start first. Choose Uxa or Windows again."},
                      {"undone", false},
                      {"startup", true}});
        return kExitBadChoice;
    }
    // A dry run changes nothing: it waits 1.2 s and reports the choice as made.
    if (dry_run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        events->emit({{"type", "startup"}, {"first", first}});
        return kExitOk;
    }
    return StartupChoice(first, state_dir, *events).run();
}

}  // namespace uxa
