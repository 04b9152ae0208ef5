#include "answers/answers.h"
#include "os/files.h"
#include "os/simulated.h"
#include "os/trace.h"
#include "runner/runner.h"
#include "startup/esp_access.h"
#include "survey/disk.h"
#include "survey/survey.h"
#include "worker/run.h"
#include "worker/steps.h"
#include "worker/undo.h"

namespace uxa {

std::expected<RunContext, int> start_run(std::string_view order_text) {
    auto order = read_order(order_text);
    if (!order || order->state_dir.empty()) return std::unexpected(kExitBadOrder);
    RunContext ctx;
    ctx.order = std::move(*order);
    ctx.state_dir = ctx.order.state_dir;
    auto events = ipc::open_events(ctx.state_dir);
    if (!events) return std::unexpected(kExitNoEvents);
    ipc::clear_mailbox(ctx.state_dir);
    ctx.events = std::move(*events);
    return ctx;
}

SaveResult mark_finished(RunContext& ctx) {
    ctx.journal.finished = true;
    ctx.journal.boot_time = current_boot_time();
    ctx.journal.boot_id = current_boot_id();
    return ctx.save();
}

namespace {

Journal fresh_journal(const Plan& order) {
    Journal j;
    j.test = order.test_disk.has_value();
    return j;
}

// A fresh journal that keeps what the start-up choice changed: the install builds on it.
Journal carrying_startup(const Plan& order, const Journal& found) {
    Journal j = fresh_journal(order);
    j.bootmgr_path = found.bootmgr_path;
    j.windows_entry = found.windows_entry;
    j.door = found.door;
    j.startup_first = found.startup_first;
    return j;
}

// The GUIDs of the install disk's partitions now, before any change.
std::expected<std::vector<std::string>, std::string> partitions_now(const Plan& order) {
    std::expected<Disk, std::string> disk = std::unexpected(std::string());
    if (order.test_disk) {
        disk = read_disk(static_cast<std::int32_t>(*order.test_disk));
    } else if (auto answer = read_answer<DiskAnswer>(disk_survey_script())) {
        disk = std::move(answer->disk);
    } else {
        disk = std::unexpected(answer.error());
    }
    if (!disk) return std::unexpected("Setup couldn't read this PC's disk before changing it (" + disk.error() + ").");
    std::vector<std::string> guids;
    for (const auto& p : disk->partitions)
        if (!p.guid.empty()) guids.push_back(p.guid);
    return guids;
}

// What an earlier run left decides how this one starts; an error ends the run
// with exit code 1 (its event is written).
std::expected<Journal, int> starting_journal(RunContext& ctx) {
    auto trusted = load_trusted_journal(ctx.state_dir);
    if (!trusted) {
        ctx.events.emit({{"type", "failed"}, {"message", trusted.error()}, {"undone", false}});
        return std::unexpected(kExitFailed);
    }
    const auto& found = *trusted;
    if (!found) return fresh_journal(ctx.order);
    if (found->finished) {
        ctx.events.emit({{"type", "failed"},
                         {"message", "Setup has already prepared this PC for Uxa. Open Setup again to try the install "
                                     "again or to remove it."},
                         {"undone", false}});
        return std::unexpected(kExitFailed);
    }
    if (!records_changes(*found)) {
        // Nothing to tidy up, but a letter the EFI partition was given for the moment goes first.
        Journal kept = *found;
        if (auto s = take_esp_letter_away(kept, [&] { return save_journal(ctx.state_dir, kept); }); !s) {
            ctx.events.emit({{"type", "failed"}, {"message", s.error()}, {"undone", false}});
            return std::unexpected(kExitFailed);
        }
        // The second start after the restart the room step asked for.
        if (!kept.startup_only && (kept.pagefile || kept.hibernation_off)) return kept;
        // An earlier start-up choice, or an install that died before its first
        // change: {bootmgr} must never point at the door unrecorded.
        return carrying_startup(ctx.order, kept);
    }
    ctx.detail("room", "Tidying up an earlier attempt");
    auto undone = undo(ctx.state_dir, ctx.events, ctx.clock);
    if (!undone) {
        ctx.events.emit({{"type", "failed"}, {"message", undone.error()}, {"undone", false}});
        return std::unexpected(kExitFailed);
    }
    return fresh_journal(ctx.order);
}

}  // namespace

constexpr const char* kMoveHereRefused =
    "This order asks Setup to move your folders without its window, which only Setup's tests may do. Nothing was "
    "changed.";

int run_install(std::string_view order_text, const ipc::Clock& clock) {
    auto begun = os::TraceTime::clock::now();
    auto started = start_run(order_text);
    if (!started) return started.error();
    RunContext& ctx = *started;
    ctx.clock = clock;
    ctx.last_progress = ctx.clock.now();
    // An answer the new system's installer would refuse stops the install after
    // the restart, half done: refused here, before the first change.
    if (auto refused = refused_in_order(ctx.order)) {
        bool earlier = os::file_exists(journal_path(ctx.state_dir));
        ctx.events.emit({{"type", "failed"}, {"message", *refused}, {"undone", !earlier}});
        return kExitFailed;
    }
    // The window moves the person's folders with the person's rights; moving
    // them here, elevated and by path, is left to the simulated PC's tests.
    if (ctx.order.move_here && !os::simulated_pc()) {
        bool earlier = os::file_exists(journal_path(ctx.state_dir));
        ctx.events.emit({{"type", "failed"}, {"message", std::string(kMoveHereRefused)}, {"undone", !earlier}});
        return kExitFailed;
    }
    if (ctx.order.dry_run) return practice_run(ctx);
    StayAwake awake;

    auto journal = starting_journal(ctx);
    if (!journal) return journal.error();
    ctx.journal = std::move(*journal);
    if (!ctx.journal.partitions_before) {
        auto before = partitions_now(ctx.order);
        if (!before) return fail_run(ctx, before.error());
        ctx.journal.partitions_before = std::move(*before);
    }
    if (auto s = ctx.save(); !s) return fail_run(ctx, s.error());
    os::trace("worker.start", 0, begun, os::TraceTime::clock::now());

    for (const auto& step : install_steps()) {
        if ((step.id == "browser" || step.id == "startup") && ctx.cancelled()) return fail_run(ctx, kCancelled);
        ctx.step(step.id, "running");
        auto step_start = os::TraceTime::clock::now();
        auto result = step.run(ctx);
        os::trace("step." + std::string(step.id), 0, step_start, os::TraceTime::clock::now());
        os::flush_trace();
        if (!result) return fail_run(ctx, result.error());
        if (*result == StepState::restart_needed) {
            ctx.events.emit({{"type", "restart_needed"}});
            return kExitOk;
        }
        if (step.id == "image") {
            ctx.journal.image_sha256 = ctx.order.image.sha256;
            if (auto s = ctx.save(); !s) return fail_run(ctx, s.error());
        }
        ctx.step(step.id, *result == StepState::skipped ? "skipped" : "done");
    }

    if (auto s = mark_finished(ctx); !s) return fail_run(ctx, s.error());
    ctx.events.emit({{"type", "finished"},
                     {"test", ctx.journal.test},
                     {"dry_run", false},
                     {"way", ctx.journal.way.value_or("next")}});
    return kExitOk;
}

int fail_run(RunContext& ctx, const std::string& error) {
    bool cancelled = ctx.cancelled();
    ctx.events.emit({{"type", "undoing"}, {"message", error}});
    std::string message = error;
    bool undone = true;
    if (!ctx.order.dry_run) {
        auto result = undo(ctx.state_dir, ctx.events, ctx.clock);
        if (!result) {
            message = error + " Undoing it also failed: " + result.error();
            undone = false;
        } else if (*result) {
            message = error + " " + **result;
        }
    }
    (void)os::delete_file(ipc::cancel_path(ctx.state_dir));
    ctx.events.emit({{"type", cancelled ? "cancelled" : "failed"},
                     {"message", message},
                     {"undone", undone},
                     {"shrink_limit", ctx.shrink_limit ? Json(*ctx.shrink_limit) : Json(nullptr)}});
    return kExitFailed;
}

int run_worker_mode(const std::string& order_json) { return run_install(order_json); }

}  // namespace uxa
