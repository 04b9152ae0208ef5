// The restore step: a Windows restore point before anything else changes. It
// never fails the run: whatever Windows says, the step ends done or skipped.
#include "runner/runner.h"
#include "worker/steps.h"
#include "worker/steps/room_scripts.h"

namespace uxa {

StepResult save_restore_point(RunContext& ctx) {
    auto on = read_answer<bool>(room_script::restore_protection());
    if (!on || !*on) {
        std::string root = ctx.order.windows_letter.substr(0, 1) + ":\\";
        ctx.journal.protection_on = true;
        ctx.journal.protection_drive = root;
        if (auto s = ctx.save(); !s) return std::unexpected(s.error());
        auto enabled = run_powershell(room_script::enable_restore(ps_quote(root)));
        if (!enabled) {
            ctx.journal.protection_on = false;
            ctx.journal.protection_drive.reset();
            if (auto s = ctx.save(); !s) return std::unexpected(s.error());
            ctx.detail("restore", "Windows won't make restore points here (" + enabled.error() + ")");
            return StepState::skipped;
        }
    }
    auto made = read_answer<bool>(room_script::checkpoint());
    if (!made) {
        ctx.detail("restore", "Windows didn't save a restore point (" + made.error() + ")");
        return StepState::skipped;
    }
    if (!*made) {
        ctx.detail("restore", "Windows didn't save a restore point");
        return StepState::skipped;
    }
    return StepState::done;
}

}  // namespace uxa
