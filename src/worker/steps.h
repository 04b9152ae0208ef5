// The worker's eleven steps, in their fixed order, and the contract each keeps:
// done, skipped (nothing to do), a stop for a restart of Windows (room only),
// or a sentence for the person.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "worker/context.h"

namespace uxa {

enum class StepState { done, skipped, restart_needed };
using StepResult = std::expected<StepState, std::string>;
using StepFn = StepResult (*)(RunContext&);

struct StepInfo {
    std::string_view id;
    std::string_view title;
    StepFn run;
};

const std::array<StepInfo, 11>& install_steps();
const StepInfo& step_info(std::string_view id);

// The steps' own work. Each lives with the module that owns it.
[[nodiscard]] StepResult make_room(RunContext& ctx);          // room
[[nodiscard]] StepResult save_restore_point(RunContext& ctx); // restore
[[nodiscard]] StepResult verify_step(RunContext& ctx);        // verify
[[nodiscard]] StepResult make_partitions(RunContext& ctx);    // partitions
[[nodiscard]] StepResult write_image(RunContext& ctx);        // image (also the retry's, with ctx.again)
[[nodiscard]] StepResult move_step(RunContext& ctx);          // move
[[nodiscard]] StepResult copy_files(RunContext& ctx);         // files
[[nodiscard]] StepResult browser_step(RunContext& ctx);       // browser
[[nodiscard]] StepResult write_settings(RunContext& ctx);     // settings
[[nodiscard]] StepResult prepare_startup(RunContext& ctx);    // startup (also the retry's, with ctx.again)
[[nodiscard]] StepResult pause_bitlocker(RunContext& ctx);    // bitlocker

inline constexpr const char* kCancelled = "Cancelled.";

}  // namespace uxa
