// The hello message: the release, the practice flag, and what the journal
// says about this PC (prepared, restarted, waiting, and after a restart
// whether Uxa's installer ran).
#include "window/backend.h"

#include "os/clock.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "os/shutdown_time.h"
#include "records/journal.h"

namespace uxa {

namespace {

// True once a restart that was asked for has happened. With a recorded boot id and a readable
// current one, any difference counts. Otherwise the boot times are compared both ways, so an
// earlier value can't underflow: 1000 against 1300 differ by 300, which is over 120, so it counts;
// a difference of 120 or less is taken as the same boot.
bool pending_restart_happened(const Journal& j) {
    if (!j.restart_pending) return false;
    if (j.restart_pending_id) {
        if (auto now = current_boot_id()) return *now != *j.restart_pending_id;
    }
    std::uint64_t now = current_boot_time(), then = *j.restart_pending;
    return (now > then ? now - then : then - now) > 120;
}

// How the PC came back when the installer didn't install Uxa.
std::string after_how(const Journal& j, std::string_view root, std::optional<std::string>& logs) {
    // A logs folder under .uxa-setup on the shared drive with at least one entry gives "failed",
    // and the folder's path goes back through logs. An empty or missing folder falls through to
    // the boot checks.
    std::string folder = os::join_path(os::join_path(root, ".uxa-setup"), "logs");
    bool any = false;
    if (os::list_directory(folder, [&](const os::DirEntry&) { any = true; }) && any) {
        logs = folder;
        return "failed";
    }
    auto shutdown = os::last_shutdown_time();
    auto boot_id = current_boot_id();
    if (shutdown && boot_id && j.boot_id) {
        // The boot start is now minus uptime. "straight_back" needs the boot id to be exactly one
        // more than the journal's, and the boot to begin at or after the last shutdown and less
        // than 151 after it: a shutdown at 1000 with a boot start at 1100 qualifies, one at 1200
        // does not. Any missing fact gives "unknown".
        std::int64_t boot_start = os::unix_time() - static_cast<std::int64_t>(os::uptime_seconds());
        bool once = static_cast<std::uint64_t>(*j.boot_id) + 1 == *boot_id;
        bool quick = boot_start >= *shutdown && boot_start - *shutdown < 151;
        return once && quick ? "straight_back" : "unknown";
    }
    return "unknown";
}

}  // namespace

// Every key starts at a neutral value, so the page always gets the same fields. In a self-test, or
// with a missing or start-up-only journal, the hello goes out unchanged.
Json work_out_hello(const SetupContext& ctx) {
    const WindowOptions& options = *ctx.options;
    Json hello = {{"type", "hello"},
                  {"version", kSetupVersion},
                  {"release", ctx.release.write()},
                  {"dry_run", options.dry_run},
                  {"test_disk", options.test_disk ? Json(*options.test_disk) : Json()},
                  {"live", true},
                  {"prepared", false},
                  {"restarted", false},
                  {"waiting", false},
                  {"waiting_restarted", false},
                  {"after", nullptr},
                  {"after_how", "unknown"},
                  {"logs", nullptr},
                  {"way", nullptr},
                  {"shared", nullptr},
                  {"startup", {{"first", nullptr}}},
                  {"bitlocker", nullptr}};
    if (options.self_test) return hello;
    auto journal = load_journal(ctx.state_dir);
    if (!journal || journal->startup_only) return hello;
    const Journal& j = *journal;

    bool restarted = restarted_since_finished(j);
    bool waiting = j.restart_pending && !j.finished;
    hello["prepared"] = j.finished;
    hello["restarted"] = restarted;
    hello["waiting"] = waiting;
    hello["waiting_restarted"] = waiting && pending_restart_happened(j);

    std::optional<std::string> state;
    // The after state is worked out only for a finished, non-test install that has restarted and
    // has a shared letter. Any installed_state value other than the three listed leaves "after"
    // null.
    if (j.finished && !j.test && restarted && j.shared_letter) {
        switch (installed_state(j)) {
        case 0: state = "installed"; break;
        case 1: state = "first_start"; break;
        case kInstallerPending: state = "not_installed"; break;
        default: break;
        }
    }
    if (state) hello["after"] = *state;
    if (state == "not_installed") {
        std::optional<std::string> logs;
        // state is set only under the test above, so shared_letter is present here; for example,
        // "E" becomes the root "E:\\".
        hello["after_how"] = after_how(j, *j.shared_letter + ":\\", logs);
        if (logs) hello["logs"] = *logs;
    }
    if (j.way) hello["way"] = *j.way;
    if (j.shared_letter) hello["shared"] = *j.shared_letter;
    if (j.startup_first) {
        // A choice to start Uxa first is reported as "windows" when Uxa is installed and the
        // journal has no door. For example, "uxa" with "installed" and no door gives "windows";
        // every other case reports the stored choice.
        bool no_door = state == "installed" && !j.door;
        hello["startup"]["first"] = *j.startup_first == "uxa" && no_door ? "windows" : *j.startup_first;
    }
    if (j.bitlocker) hello["bitlocker"] = *j.bitlocker;
    return hello;
}

// True only for a finished, non-test install that hasn't restarted since, which is when on_ready
// writes RunOnce again. Self-tests and practice runs never count.
bool prepared_before_restart(const SetupContext& ctx) {
    if (ctx.options->self_test || ctx.options->dry_run) return false;
    auto j = load_journal(ctx.state_dir);
    return j && !j->startup_only && j->finished && !j->test && !restarted_since_finished(*j);
}

}  // namespace uxa
