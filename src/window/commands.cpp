// Handling the page's commands, one at a time on the main thread. Anything
// slow goes to a thread of its own.
#include "window/backend.h"

#include "ipc/events.h"
#include "os/dialogs.h"
#include "os/env.h"
#include "os/files.h"
#include "runner/runner.h"
#include "window/page_memory.h"
#include "window/protocol.h"

namespace uxa {

namespace {

// Runs for each "ready" command. The flag is flipped under the state lock, so only the first ready
// starts the surveys, and each later page gets the kept messages replayed. The hello is posted
// first either way. The RunOnce entry is written again when the journal shows a prepared install
// that has not restarted yet.
void on_ready(const SetupContext& ctx) {
    bool first = ctx.with_state([](SetupState& s) {
        bool was = s.ready_seen;
        s.ready_seen = true;
        return !was;
    });
    ctx.post(work_out_hello(ctx));
    if (prepared_before_restart(ctx)) set_run_once(ctx, true);
    if (first) {
        start_surveys(ctx);
    } else {
        // A page loaded again starts from nothing: it hears at once what the last one knew.
        for (const auto& message : page_memory().messages()) ctx.post(message);
    }
}

// Both refusals, arguments the reader can't read and an order the services won't build, reach the
// page as a failed event with undone set to true; no run has started at that point, and only a
// built order is launched.
void on_install(const SetupContext& ctx, const Json& args) {
    auto install = read_install_args(args);
    if (!install) {
        ctx.post(worker_message(failed_event(install.error(), true)));
        return;
    }
    auto order = ctx.services->build_order(ctx, *install);
    if (!order) {
        ctx.post(worker_message(failed_event(order.error(), true)));
        return;
    }
    launch_run(ctx, *order, RunKind::install);
}

void on_continue(const SetupContext& ctx) {
    // The order is read back from the state folder. When that fails, the failure is posted with
    // undone false, and kLostOrder asks the person to put everything back themselves.
    auto order = load_plan(ctx.state_dir);
    if (!order) {
        ctx.post(worker_message(failed_event(kLostOrder, false)));
        return;
    }
    launch_run(ctx, *order, RunKind::install);
}

// Each run's order starts with only the state folder filled in; every other field keeps Plan's
// defaults unless the caller sets it.
Plan base_order(const SetupContext& ctx) {
    Plan order;
    order.state_dir = ctx.state_dir;
    return order;
}

// Only the three known words are written to the answer file. Any other string, or a value that
// isn't a string, is dropped without a reply to the page.
void on_answer(const SetupContext& ctx, const Json& value) {
    if (!value.is_string()) return;
    auto word = value.get<std::string>();
    if (word == "yes" || word == "later" || word == "restart") (void)ipc::write_answer(ctx.state_dir, word);
}

// In a practice run the page gets a notice and nothing restarts. Otherwise the restart tool runs
// on a spawned thread and its result is ignored.
void on_restart(const SetupContext& ctx) {
    if (ctx.options->dry_run) {
        ctx.post(notice_message(kPracticeNoRestart));
        return;
    }
    ctx.spawn([] { (void)run_tool("shutdown.exe", {"/r", "/t", "0"}); });
}

// The file dialog blocks, so the whole choice runs on a spawned thread. A cancelled dialog posts
// nothing. A chosen file first shows the page a local verifying phase with zero counts, then is
// checked with no expected digest.
void choose_image(const SetupContext& ctx) {
    ctx.spawn([ctx] {
        auto path = os::choose_image_file();
        if (!path) return;
        ctx.post(download_message(Json{{"phase", "verifying"}, {"done", 0}, {"total", 0}, {"local", true}}));
        ctx.services->check_image(ctx, *path, std::nullopt);
    });
}

// A command is dropped when no download handler is set. The on value matters only for Kind::fast;
// the other kinds pass false.
void download(const SetupContext& ctx, DownloadCommand::Kind kind, bool on = false) {
    if (ctx.download) ctx.download(DownloadCommand{kind, on});
}

// Without an image that is ready the retry would fail at verify and undo the
// whole prepared install: the page offers to get the image instead.
void on_retry(const SetupContext& ctx) {
    // The image test is skipped in a practice run, so a practice retry starts even with no ready
    // image.
    Plan order = retry_order(ctx);
    if (order.image.path.empty() && !order.dry_run) {
        ctx.post(worker_message(declined_event(kNoImageToRetry)));
        return;
    }
    launch_run(ctx, order, RunKind::retry);
}

}  // namespace

// Dispatches one page command by name, and text that doesn't parse or names an unknown command
// returns silently. Dialogs, restarts and refreshes go to spawned threads, and runs go to separate
// processes.
void handle_command(const SetupContext& ctx, std::string_view text) {
    auto command = parse_command(text);
    if (!command) return;
    const std::string& cmd = command->cmd;
    // arg returns null for a missing key, so a check such as arg("manual") == true is simply false
    // when the page leaves the key out.
    auto arg = [&](std::string_view key) -> const Json& { return argument(*command, key); };
    using Kind = DownloadCommand::Kind;

    if (cmd == "ready") {
        on_ready(ctx);
    } else if (cmd == "refresh") {
        // Only a literal true asks for a manual look. A missing or other value asks for a periodic
        // one, which the rate limit may skip.
        request_refresh(ctx, arg("manual") == true ? LookKind::manual : LookKind::periodic);
    } else if (cmd == "open") {
        if (arg("target").is_string()) open_link(arg("target").get<std::string>());
    } else if (cmd == "plan") {
        // The space plan is worked out under the state lock with the chosen image's size, or the
        // release's size when no image is chosen, and is posted back at once.
        ctx.post(ctx.with_state(
            [&](SetupState& s) { return ctx.services->plan_space(s, command->args, image_size_of(s, ctx.release)); }));
    } else if (cmd == "install") {
        on_install(ctx, command->args);
    } else if (cmd == "continue") {
        on_continue(ctx);
    } else if (cmd == "retry") {
        on_retry(ctx);
    } else if (cmd == "undo") {
        launch_run(ctx, base_order(ctx), RunKind::undo);
    } else if (cmd == "startup") {
        const Json& first = arg("first");
        // Only "uxa" or "windows" go on. Anything else, including a missing key, is dropped, which
        // also keeps the get<std::string> below from seeing a value that isn't a string.
        if (first != "uxa" && first != "windows") return;
        Plan order = base_order(ctx);
        order.dry_run = ctx.options->dry_run;
        launch_run(ctx, order, RunKind::startup, first.get<std::string>());
    } else if (cmd == "answer") {
        on_answer(ctx, arg("value"));
    } else if (cmd == "cancel") {
        (void)ipc::request_cancel(ctx.state_dir);
    } else if (cmd == "restart") {
        on_restart(ctx);
    } else if (cmd == "acknowledge") {
        // Acknowledging deletes the RunOnce entry, so setup no longer starts by itself at the next
        // sign-in.
        set_run_once(ctx, false);
    } else if (cmd == "download.start") {
        download(ctx, Kind::start);
    } else if (cmd == "download.pause") {
        download(ctx, Kind::pause);
    } else if (cmd == "download.resume") {
        download(ctx, Kind::resume);
    } else if (cmd == "download.cancel") {
        download(ctx, Kind::cancel);
    } else if (cmd == "download.fast") {
        download(ctx, Kind::fast, arg("on") == true);
    } else if (cmd == "image.choose") {
        choose_image(ctx);
    } else if (cmd == "window.drag") {
        ctx.ui(os::ui::Drag{});
    } else if (cmd == "window.minimize") {
        ctx.ui(os::ui::Minimize{});
    } else if (cmd == "window.close") {
        ctx.ui(os::ui::Close{});
    }
}

void close_path(const SetupContext& ctx) {
    // When the worker is asking a question, closing the window writes a cancel request to the
    // state folder; otherwise closing writes nothing.
    if (ctx.with_state([](SetupState& s) { return s.asking; })) (void)ipc::request_cancel(ctx.state_dir);
}

// For example, a chosen image of 5 GB gives its own size even when the release lists 6 GB; with no
// image the release's size is used.
std::uint64_t image_size_of(const SetupState& s, const Release& release) {
    return s.image ? s.image->size : release.size;
}

std::uint64_t image_size_in_use(const SetupContext& ctx) {
    return ctx.with_state([&](SetupState& s) { return image_size_of(s, ctx.release); });
}

Plan retry_order(const SetupContext& ctx) {
    Plan order = base_order(ctx);
    ctx.with_state([&](SetupState& s) {
        // The image goes into the order only when it is both present and ready. Otherwise the path
        // stays empty, which is what on_retry tests.
        if (s.image && s.image_ready) order.image = ImagePlan{s.image->path, s.image->size, s.image->sha256};
    });
    auto drive = os::env("SystemDrive");
    // For example, a SystemDrive of "D:" gives "D"; without the variable the letter falls back to
    // "C".
    order.windows_letter = drive ? drive->substr(0, 1) : "C";
    order.dry_run = ctx.options->dry_run;
    return order;
}

}  // namespace uxa
