/*
 * Turns the command line into one mode and its exit code. run_program checks the mode switches in
 * a fixed order, and the first one present wins, so --worker outranks --undo and every later one.
 * With none of them present, the window runs with options from window_options. A --startup without
 * a usable --state, or a --release file that can't be read as a release, ends with exit code 2 and
 * runs nothing.
 */
#include "app/modes.h"

#include "browsers/test_browsers.h"
#include "folders/test_switches.h"
#include "image/verify.h"
#include "os/env.h"
#include "os/files.h"
#include "os/process.h"
#include "startup/startup_mode.h"
#include "worker/run.h"

namespace uxa {

namespace {
// One mebibyte (1 << 20 bytes), far above any real release record.
constexpr std::uint64_t kReleaseFileMax = 1 << 20;
}  // namespace

std::optional<WindowOptions> window_options(const Args& args) {
    WindowOptions o;
    o.release = builtin_release();
    if (auto file = switch_value(args, "--release")) {
        // A release record is a few hundred bytes; a big file (the image, named
        // here by mistake) is refused unread rather than read into memory whole.
        if (os::file_size(*file).value_or(0) > kReleaseFileMax) return std::nullopt;
        // A file whose size can't be learned counts as 0 in the check above and is still read
        // here.
        auto text = os::read_file(*file);
        if (!text) return std::nullopt;
        auto release = read_release(*text);
        if (!release) return std::nullopt;
        o.release = *release;
    }
    o.image = switch_value(args, "--image");
    // Without --image: the last installer image next to the program, by path.
    if (!o.image) o.image = find_start_image(os::parent_path(os::own_executable()));
    o.test_letter = switch_value(args, "--test-letter");
    o.self_test = switch_value(args, "--self-test");
    o.test_disk = switch_number(args, "--test-disk");
    // --self-test implies a dry run even without --dry-run.
    o.dry_run = has_switch(args, "--dry-run") || has_switch(args, "--self-test");
    return o;
}

namespace {

// Test modes print their text and exit 0 whatever that text reports.
int report(const std::string& text) {
    os::write_stdout(text);
    return 0;
}

}  // namespace

int run_program(const Args& args) {
    if (auto order = switch_value(args, "--worker")) return run_worker_mode(*order);
    if (auto dir = switch_value(args, "--undo")) return run_undo_mode(*dir);
    if (auto order = switch_value(args, "--retry")) return run_retry_mode(*order);
    if (auto first = switch_value(args, "--startup")) {
        auto state = switch_value(args, "--state");
        // --startup needs --state as well; the dry-run switch is simply passed through.
        if (!state) return 2;
        return run_startup_mode(*first, *state, has_switch(args, "--dry-run"));
    }
    if (auto store = switch_value(args, "--test-handover")) return report(test_handover(*store));
    if (auto value = switch_value(args, "--test-firmware")) return report(test_firmware(*value));
    // The one test mode that prints nothing; it always exits 0.
    if (has_switch(args, "--forget-test-folder")) {
        forget_test_folder();
        return 0;
    }
    if (auto folder = switch_value(args, "--test-move"))
        return report(test_move(*folder, switch_number(args, "--redirect-flags")));
    if (has_switch(args, "--test-move-back")) return report(test_move_back());
    if (auto value = switch_value(args, "--test-browsers")) return report(test_browsers(*value, has_switch(args, "--keep")));
    // Reached only when no mode switch matched; a failed options read exits 2 before any window.
    auto options = window_options(args);
    if (!options) return 2;
    return run_window(*options);
}

}  // namespace uxa
