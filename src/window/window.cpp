// The window mode: the backend's context, the download thread, and the page
// host's event loop on the main thread.
#include "window/window.h"

#include <thread>

#include "ipc/events.h"
#include "os/files.h"
#include "runner/runner.h"
#include "window/assets.h"
#include "window/backend.h"
#include "window/embedded.h"
#include "window/page_memory.h"
#include "window/self_test.h"
#include "window/state_folder.h"
#include "window/services.h"

namespace uxa {

void post_to_page(const Json& message) {
    // The round trip through dump_sorted puts keys in ascending order for the kept copy, the
    // record and the page alike. A message that doesn't parse back is dropped without a word.
    auto sorted = parse_json(dump_sorted(message));
    if (!sorted) return;
    page_memory().keep(*sorted);
    ipc::record_message(*sorted);
    os::send_ui_event(os::ui::Script{dump_compact(*sorted)});
}

int run_window(const WindowOptions& options) {
    // Without a records folder, only a stop notice is shown, and the exit code is 2 before any
    // thread starts.
    auto dir = state_dir();
    if (!dir) {
        os::show_stop_notice(dir.error());
        return 2;
    }
    SetupContext ctx;
    ctx.release = options.release;
    ctx.post = post_to_page;
    ctx.ui = os::send_ui_event;
    ctx.shared = std::make_shared<SharedState>();
    ctx.options = std::make_shared<const WindowOptions>(options);
    ctx.state_dir = *dir;
    ctx.spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    ctx.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    ctx.services = std::make_shared<const Services>(real_services());
    // This must come after the other fields are set, because the thread's hooks keep a copy of ctx
    // as it is at this moment.
    ctx.download = start_download_thread(ctx);

    // The self-test thread starts before the page host, so it is already running when the page
    // loads.
    if (options.self_test) {
        ipc::set_self_test_dir(*options.self_test);
        start_self_test(ctx, *options.self_test);
    }

    os::PageHostHooks hooks;
    hooks.command = [ctx](const std::string& text) { handle_command(ctx, text); };
    hooks.serve = [ctx](std::string_view target) { return serve_asset(ctx, target); };
    hooks.focus = [ctx] { request_refresh(ctx, LookKind::focus); };
    hooks.close = [ctx] { close_path(ctx); };
    hooks.open_link = [](const std::string& link) { open_link(link); };
    os::PageHostOptions host{ctx.state_dir, options.self_test.has_value()};
    if (auto loader = loader_files(); !loader.empty()) host.webview_loader = loader[0].bytes;
    // Any return from run_page_host is treated as the window failing: its reason is shown and 1 is
    // returned.
    std::string reason = os::run_page_host(host, hooks);
    os::show_no_window_notice(reason);
    return 1;
}

}  // namespace uxa
