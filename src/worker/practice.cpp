// The practice run: the steps walked for the page with their events and
// requests, and nothing on the PC changed. No journal is read or written.
#include <algorithm>
#include <chrono>

#include "worker/run.h"
#include "worker/steps.h"

namespace uxa {

using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 60ms;

// Ticks of 60 ms with a look for a cancel before each; files, image and verify
// show progress as the ticks pass.
std::expected<void, std::string> walk(RunContext& ctx, std::string_view id) {
    // Files and image get 40 ticks (about 2.4 s) and every other walked step gets 8 (about 0.5 s).
    const bool long_step = id == "files" || id == "image";
    const int ticks = long_step ? 40 : 8;
    std::uint64_t total = 0;
    std::string detail;
    if (id == "files") {
        for (const auto& f : ctx.order.folders) total += f.bytes;
        detail = "Documents\\example.docx";
    } else if (id == "image" || id == "verify") {
        total = ctx.order.image.size;
    }
    const bool shows_progress = id == "files" || id == "image" || id == "verify";
    for (int t = 1; t <= ticks; ++t) {
        if (ctx.cancelled()) return std::unexpected(std::string(kCancelled));
        ctx.clock.sleep(kTick);
        // Integer division spreads total over the ticks, and the last tick adds the remainder so
        // the final report equals total. With total 1003 and 8 ticks the reports are 125, 250, and
        // so on up to 1000 + 3 = 1003.
        if (shows_progress) ctx.progress(id, total / ticks * t + (t == ticks ? total % ticks : 0), total, detail);
    }
    return {};
}

Json practice_request(std::string_view id) {
    return {{"type", "request"}, {"id", std::string(id)}, {"practice", true}, {"root", "S:\\"}};
}

}  // namespace

int practice_run(RunContext& ctx, bool again) {
    // On a retry only these steps are walked, the same four that run_retry_mode runs.
    static constexpr std::string_view kRetrySteps[] = {"verify", "image", "startup", "bitlocker"};
    for (const auto& step : install_steps()) {
        if (again && std::find(std::begin(kRetrySteps), std::end(kRetrySteps), step.id) == std::end(kRetrySteps))
            continue;
        ctx.step(step.id, "running");
        // Bitlocker reports skipped in practice even though it is walked like the other steps.
        std::string_view state = step.id == "bitlocker" ? "skipped" : "done";
        if (step.id == "browser") {
            // With no chosen profiles the browser step sends no request and reports skipped.
            if (ctx.order.browsers.profiles.empty()) {
                state = "skipped";
            } else {
                // The export request carries an empty profile list, and a failed request within
                // its 60-second limit ends the run through fail_run.
                Json request = practice_request("export_browsers");
                request["profiles"] = Json::array();
                request["kinds"] = ctx.order.browsers.kinds;
                if (!ipc::send_request(ctx.events, request, 60s, ctx.clock))
                    return fail_run(ctx, "Setup's window didn't answer the practice export.");
            }
        } else if (step.id == "move") {
            // The practice move request names no folders.
            Json request = practice_request("move_folders");
            request["test"] = false;
            request["folders"] = Json::array();
            if (!ipc::send_request(ctx.events, request, 60s, ctx.clock))
                return fail_run(ctx, "Setup's window didn't answer the practice move.");
        } else if (auto walked = walk(ctx, step.id); !walked) {
            return fail_run(ctx, walked.error());
        }
        ctx.step(step.id, state);
    }
    Json finished = {{"type", "finished"}, {"test", ctx.order.test_disk.has_value()}, {"dry_run", true}, {"way", "next"}};
    // A practice retry reports itself as a handover with no last start, marked again.
    if (again) {
        finished["again"] = true;
        finished["way"] = "handover";
        finished["last_start"] = "none";
    }
    ctx.events.emit(finished);
    return kExitOk;
}

}  // namespace uxa
