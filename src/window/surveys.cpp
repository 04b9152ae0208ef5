// The first looks at the PC, at the first `ready` of the process.
#include "window/backend.h"

namespace uxa {

void start_surveys(const SetupContext& ctx) {
    ctx.spawn([ctx] { ctx.services->system_survey(ctx); });
    ctx.spawn([ctx] {
        ctx.services->personal_survey(ctx);
        ctx.spawn([ctx] { ctx.services->measure_folders(ctx); });
        ctx.spawn([ctx] { ctx.services->browsers(ctx); });
        ctx.services->picture(ctx);
    });
    if (ctx.options->image) {
        ctx.spawn([ctx, path = *ctx.options->image] { ctx.services->check_image(ctx, path, std::nullopt); });
    } else if (ctx.download) {
        // A download left by an earlier window goes on.
        ctx.download(DownloadCommand{DownloadCommand::Kind::resume, false});
    }
}

}  // namespace uxa
