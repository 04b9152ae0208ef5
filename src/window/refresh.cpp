// Looking at the PC again: at most one look at a time, rate-limited by kind,
// and never while a run is under way or before the first surveys are in.
#include "window/backend.h"

#include "window/protocol.h"

namespace uxa {

namespace {

using namespace std::chrono_literals;

// The least time since the last finished look, by kind: none for manual, 8 s for focus, 28 s for
// periodic.
std::chrono::seconds least_gap(LookKind kind) {
    switch (kind) {
    case LookKind::manual: return 0s;
    case LookKind::focus: return 8s;
    case LookKind::periodic: return 28s;
    }
    return 0s;
}

// A search runs only when no image is ready, none is being verified and no download is active.
bool image_search_allowed(const SetupState& s) { return !s.image_ready && !s.verifying && !s.download_active; }

// Skipped when the options give an image. The state is checked twice: before the search, when the
// rejected list is copied, and again after find_image returns, since the state can change
// meanwhile. Only the second check sets verifying.
void look_for_image(const SetupContext& ctx) {
    if (ctx.options->image) return;
    std::vector<std::string> rejected;
    if (!ctx.with_state([&](SetupState& s) {
            rejected = s.rejected;
            return image_search_allowed(s);
        }))
        return;
    auto found = ctx.services->find_image(ctx, rejected);
    if (!found) return;
    bool start = ctx.with_state([](SetupState& s) {
        if (!image_search_allowed(s)) return false;
        s.verifying = true;
        return true;
    });
    if (!start) return;
    // Only an image from the wider search is held to the release's digest.
    std::optional<std::string> expected;
    // For example, an image found by the wider search with a release URL must match the release's
    // digest; any other find is checked with no expected digest.
    if (found->wider && !ctx.release.url.empty()) expected = ctx.release.sha256;
    ctx.spawn([ctx, path = found->path, expected] { ctx.services->check_image(ctx, path, expected); });
}

void look_again(const SetupContext& ctx, LookKind kind) {
    bool survey_stale = ctx.with_state([&](SetupState& s) {
        // The system survey runs for manual and focus looks, and for a periodic look only when the
        // last survey is missing or older than 55 s.
        return !s.survey_time || ctx.now() - *s.survey_time > 55s;
    });
    if (kind != LookKind::periodic || survey_stale) {
        ctx.services->system_survey(ctx);
        ctx.with_state([&](SetupState& s) { s.survey_time = ctx.now(); });
    }
    ctx.services->personal_survey(ctx);
    ctx.services->measure_folders(ctx);
    ctx.services->browsers(ctx);
    look_for_image(ctx);
    // A manual request that arrives during this look sets refresh_manual, so the reply is manual
    // if either request was. std::exchange clears the flag for the next look.
    bool manual = ctx.with_state([&](SetupState& s) {
        s.refreshing = false;
        s.refresh_time = ctx.now();
        return std::exchange(s.refresh_manual, false);
    });
    ctx.post(refreshed_message(manual));
}

}  // namespace

// Decides under the lock whether a look runs. It is refused while a worker runs or before both
// first surveys are in. A look already under way absorbs the request, and a request too soon after
// the last look is dropped. Only a refused manual request is answered at once, with a refreshed
// message.
void request_refresh(const SetupContext& ctx, LookKind kind) {
    bool manual = kind == LookKind::manual;
    enum class Go { refuse, no, yes };
    Go go = ctx.with_state([&](SetupState& s) {
        if (s.worker_process || !s.survey || !s.personal) return Go::refuse;
        if (s.refreshing) {
            if (manual) s.refresh_manual = true;
            return Go::no;
        }
        if (s.refresh_time && ctx.now() - *s.refresh_time < least_gap(kind)) return Go::no;
        s.refreshing = true;
        s.refresh_manual = manual;
        return Go::yes;
    });
    if (go == Go::refuse && manual) ctx.post(refreshed_message(true));
    if (go == Go::yes) ctx.spawn([ctx, kind] { look_again(ctx, kind); });
}

}  // namespace uxa
