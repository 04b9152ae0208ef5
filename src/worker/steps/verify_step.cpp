// The verify step: the image on disk is the one the order names.
#include "image/verify.h"
#include "worker/steps.h"

namespace uxa {

StepResult verify_step(RunContext& ctx) {
    const auto& image = ctx.order.image;
    auto checked = verify_install_image(
        image.path, image.size, image.sha256,
        [&](std::uint64_t done, std::uint64_t total) { ctx.progress("verify", done, total); },
        [&] { return ctx.cancelled(); });
    if (!checked) return std::unexpected(checked.error());
    ctx.journal.image_door = checked->image_door;
    ctx.journal.startup_sha256 = checked->startup_sha256;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    return StepState::done;
}

}  // namespace uxa
