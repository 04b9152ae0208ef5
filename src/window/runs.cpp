// The runs the window starts (worker, undo, retry, start-up change), the relay
// that follows each one's events, and the requests it carries out for them.
#include "window/backend.h"

#include "ipc/events.h"
#include "os/cmdline.h"
#include "os/files.h"
#include "os/folder_watch.h"
#include "os/registry.h"
#include "os/trace.h"
#include "runner/runner.h"
#include "window/protocol.h"

namespace uxa {

namespace {

using namespace std::chrono_literals;

constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string quote_value(std::string_view value) { return os::quote_argument(value, true); }

// The worker asks the window to do what must run as the person; the answer
// goes to the "answer" file, which the worker is waiting for.
void carry_out_request(const SetupContext& ctx, const std::string& state_dir, const Json& request) {
    auto start = os::TraceTime::clock::now();
    std::optional<Json> answer;
    const Json& id = request.contains("id") ? request["id"] : Json();
    // A flag of another type is not set (value() would throw on it).
    if (id == "move_folders" && request.contains("practice") && request["practice"] == true) {
        answer = Json{{"moved", Json::array()}, {"stayed", Json::array()}};
    } else if (id == "move_folders" || id == "move_back" || id == "export_browsers") {
        answer = ctx.services->carry_out_request(ctx, request);
    }
    if (answer) (void)ipc::write_answer_json(state_dir, *answer);
    os::trace("window.request", 0, start, os::TraceTime::clock::now());
}

void relay_event(const SetupContext& ctx, const std::string& state_dir, const Json& event) {
    const Json& type = event.contains("type") ? event["type"] : Json();
    ctx.with_state([&](SetupState& s) { s.asking = type == "ask"; });
    auto flag = [&](const char* key) { return event.contains(key) && event[key] == true; };
    if (type == "request") {
        ctx.spawn([ctx, state_dir, event] { carry_out_request(ctx, state_dir, event); });
    } else if (type == "finished") {
        set_run_once(ctx, !(flag("dry_run") || flag("test")));
    } else if (type == "failed" || type == "undone" || type == "cancelled") {
        if (!flag("startup")) set_run_once(ctx, false);
    } else if (type == "restart_needed") {
        set_run_once(ctx, true);
    }
    ctx.post(worker_message(event));
}

void relay(const SetupContext& ctx, const std::string& state_dir, std::uint64_t offset, os::ProcessHandle process) {
    ipc::EventReader reader(state_dir, offset);
    os::FolderWatch watch(state_dir);
    std::optional<std::uint32_t> code;
    for (;;) {
        // The exit was seen before this pass, so every line written before it is relayed first.
        auto start = os::TraceTime::clock::now();
        auto events = reader.pass();
        for (const auto& event : events) relay_event(ctx, state_dir, event);
        if (os::tracing() && !events.empty()) os::trace("window.relay", events.size(), start, os::TraceTime::clock::now());
        if (code) {
            os::flush_trace();
            ctx.post(worker_exit_message(*code));
            for (const auto& event : reader.pass()) relay_event(ctx, state_dir, event);
            ctx.with_state([](SetupState& s) { s.worker_process.reset(); });
            return;
        }
        // A pass as soon as the worker writes to the folder, and at least every 250 ms;
        // the run's end at once, so that the next run can start as soon as the page has
        // heard how this one ended.
        code = watch.wait_exit(process, 250ms);
    }
}

}  // namespace

std::string run_parameters(const Plan& order, RunKind run, std::string_view first) {
    switch (run) {
    case RunKind::install: return "--worker " + quote_value(write_order(order));
    case RunKind::retry: return "--retry " + quote_value(write_order(order));
    case RunKind::undo: return "--undo " + quote_value(order.state_dir);
    case RunKind::startup:
        return "--startup " + std::string(first) + " --state " + quote_value(order.state_dir) +
               (order.dry_run ? " --dry-run" : "");
    }
    return {};
}

std::string run_verb(const Plan& order, RunKind run) {
    return run != RunKind::undo && order.dry_run ? "open" : "runas";
}

void launch_run(const SetupContext& ctx, const Plan& order, RunKind run, std::string_view first) {
    // Two runs on one journal could undo each other's work. Only the main
    // thread starts runs, so nothing can start one between this look and the start.
    if (ctx.with_state([](SetupState& s) { return s.worker_process.has_value(); })) {
        ctx.post(notice_message(kRunUnderWay));
        return;
    }
    (void)os::create_directories(order.state_dir);
    std::uint64_t offset = ipc::events_offset(order.state_dir);
    auto process = os::shell_execute(ctx.services->own_executable(), run_verb(order, run),
                                     run_parameters(order, run, first));
    if (!process) {
        ctx.post(worker_message(declined_event()));
        return;
    }
    ctx.with_state([&](SetupState& s) { s.worker_process = *process; });
    ctx.spawn([ctx, dir = order.state_dir, offset, handle = *process] { relay(ctx, dir, offset, handle); });
}

void set_run_once(const SetupContext& ctx, bool on) {
    if (on)
        (void)os::reg_write_string(os::RegRoot::current_user, kRunOnceKey, "UxaSetup",
                                   "\"" + ctx.services->own_executable() + "\"");
    else
        reg_delete_user_value(kRunOnceKey, "UxaSetup");
}

}  // namespace uxa
