// The "bitlocker" step: protection on Windows' drive is suspended for the
// next two restarts, so the changed start-up doesn't make Windows ask for its
// recovery key; Windows resumes it by itself afterwards.
#include "runner/runner.h"
#include "util/text.h"
#include "worker/steps.h"
#include "worker/steps/bitlocker_scripts.h"

namespace uxa {

StepResult pause_bitlocker(RunContext& ctx) {
    if (ctx.journal.test) return StepState::skipped;
    std::string mount = ps_quote(ctx.order.windows_letter.substr(0, 1) + ":");
    auto state = run_powershell(bitlocker_script::protection(mount));
    if (!state || trim(*state) != "On") return StepState::skipped;
    // Journaled first: a kill right after suspending still leaves the undo to resume it.
    ctx.journal.bitlocker_suspended = true;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    if (auto suspended = run_powershell(bitlocker_script::suspend(mount)); !suspended) {
        return std::unexpected(suspended.error());
    }
    return StepState::done;
}

}  // namespace uxa
