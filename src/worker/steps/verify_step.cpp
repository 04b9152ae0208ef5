// The verify step: the image on disk is the one the order names, as far as
// its size and contents show. Its digest is checked by the image step, over
// the very bytes it writes.
#include "image/verify.h"
#include "worker/steps.h"

namespace uxa {

StepResult verify_step(RunContext& ctx) {
    const auto& image = ctx.order.image;
    if (auto checked = verify_install_image(image.path, image.size); !checked) return std::unexpected(checked.error());
    return StepState::done;
}

}  // namespace uxa
