// `--retry {order}` ("Try again"): the PC came back to Windows instead of
// starting the installer; the installer's partition and the start-up are
// prepared once more.
#include "survey/disk.h"
#include "util/text.h"
#include "worker/run.h"
#include "worker/steps.h"

namespace uxa {

namespace {

// Reports a failure with undone false and returns, without the undo that fail_run performs.
int refuse(RunContext& ctx, const std::string& message) {
    ctx.events.emit({{"type", "failed"}, {"message", message}, {"undone", false}});
    return kExitFailed;
}

// Why this journal can't be tried again, if it can't.
std::optional<std::string> not_retryable(const std::optional<Journal>& j, std::string_view shared_root) {
    // No journal, a start-up-only journal or an unfinished one means there is no install to retry.
    if (!j || j->startup_only || !j->finished)
        return "Setup hasn't prepared this PC for Uxa, so there's nothing to try again. Start Setup from the beginning.";
    bool pending = installer_state(shared_root, j->answers_sha256) == kInstallerPending;
    // The installer must still be pending. Outside a test disk, Windows must also have restarted
    // since the finish.
    if (!pending || (!j->test && !restarted_since_finished(*j)))
        return "Uxa's installer has already been on this PC, so Setup won't start it again.";
    if (!j->shared_letter || !j->shared_guid) return "Setup's record doesn't name the Shared drive.";
    if (!j->setup_guid) return "Setup's record doesn't name the installer's partition.";
    return std::nullopt;
}

std::optional<Partition> partition_by_guid(const Disk& disk, std::string_view guid) {
    for (const auto& p : disk.partitions)
        if (iequals_ascii(p.guid, guid)) return p;
    return std::nullopt;
}

// Emits running, runs, emits the state; an error goes through the failure path.
std::optional<int> run_step(RunContext& ctx, std::string_view id, const std::function<StepResult()>& work) {
    // Returns nullopt when the step succeeded; otherwise it returns fail_run's exit code, which
    // the caller returns at once.
    ctx.step(id, "running");
    auto r = work();
    if (!r) return fail_run(ctx, r.error());
    ctx.step(id, *r == StepState::skipped ? "skipped" : "done");
    return std::nullopt;
}

}  // namespace

int run_retry_mode(const std::string& order_text) {
    auto started = start_run(order_text);
    if (!started) return started.error();
    RunContext& ctx = *started;
    // again tells the shared steps that they serve a retry, and progress timing starts now.
    ctx.again = true;
    ctx.last_progress = ctx.clock.now();
    // A practice retry walks only the retry steps and never reads the journal.
    if (ctx.order.dry_run) return practice_run(ctx, true);
    StayAwake awake;

    auto trusted = load_trusted_journal(ctx.state_dir);
    if (!trusted) return refuse(ctx, trusted.error());
    auto& journal = *trusted;
    // The Shared root comes from the letter's first character, so a recorded "S" gives "S:\"; with
    // no letter it stays empty.
    std::string root = journal && journal->shared_letter ? journal->shared_letter->substr(0, 1) + ":\\" : "";
    if (auto why = not_retryable(journal, root)) return refuse(ctx, *why);
    ctx.journal = std::move(*journal);

    // Without a recorded disk number, disk 0 is read.
    auto disk = read_disk(static_cast<std::int32_t>(ctx.journal.disk.value_or(0)));
    if (!disk) return refuse(ctx, disk.error());
    if (!find_esp(disk->partitions)) return refuse(ctx, "This disk has no EFI system partition.");

    // When the recorded image hash matches the order's, ignoring case, verify and image are
    // reported skipped without running.
    bool same_image = ctx.journal.image_sha256 && iequals_ascii(*ctx.journal.image_sha256, ctx.order.image.sha256);
    if (same_image) {
        for (std::string_view id : {"verify", "image"}) {
            ctx.step(id, "running");
            ctx.step(id, "skipped");
        }
    } else {
        if (auto code = run_step(ctx, "verify", [&] { return verify_step(ctx); })) return *code;
        auto image = run_step(ctx, "image", [&]() -> StepResult {
            auto setup = partition_by_guid(*disk, *ctx.journal.setup_guid);
            // A missing installer partition, or one smaller than the image, refuses before
            // anything is written.
            if (!setup || ctx.order.image.size > setup->size)
                return std::unexpected(std::string(
                    "This Uxa image is bigger than the installer's partition. Remove Uxa from this PC, then set it up again."));
            // The hash is cleared and saved before writing, so a write cut off midway never leaves
            // a journal vouching for the partition's contents.
            ctx.journal.image_sha256.reset();
            if (auto s = ctx.save(); !s) return std::unexpected(s.error());
            auto written = write_image(ctx);
            if (!written) return written;
            // The new hash is recorded and saved only after a successful write.
            ctx.journal.image_sha256 = ctx.order.image.sha256;
            if (auto s = ctx.save(); !s) return std::unexpected(s.error());
            return written;
        });
        if (image) return *image;
    }
    if (auto code = run_step(ctx, "startup", [&] { return prepare_startup(ctx); })) return *code;
    if (auto code = run_step(ctx, "bitlocker", [&] { return pause_bitlocker(ctx); })) return *code;

    // The journal is marked finished again before the finished event, which carries the recorded
    // way and last start.
    if (auto s = mark_finished(ctx); !s) return fail_run(ctx, s.error());
    ctx.events.emit({{"type", "finished"},
                     {"test", ctx.journal.test},
                     {"dry_run", false},
                     {"again", true},
                     {"way", ctx.journal.way.value_or("next")},
                     {"last_start", ctx.journal.last_start ? Json(*ctx.journal.last_start) : Json(nullptr)}});
    return kExitOk;
}

}  // namespace uxa
