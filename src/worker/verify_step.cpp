// The verify step: the image on disk is the one the order names.
#include "image/verify.h"
#include "worker/steps.h"

namespace uxa {

StepResult verify_step(RunContext& ctx) {
    const auto& image = ctx.order.image;
    auto door = verify_install_image(image.path, image.size, image.sha256, [&](std::uint64_t done, std::uint64_t total) {
        ctx.progress("verify", done, total);
    });
    if (!door) return std::unexpected(door.error());
    ctx.journal.image_door = *door;
    ctx.save();
    return StepState::done;
}

}  // namespace uxa
