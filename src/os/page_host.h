// The window that shows the page: WebView2 on Windows, a loopback web server
// on the simulated PC. The backend talks to either through this seam.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace uxa::os {

// What other threads ask the window's main thread to do.
namespace ui {
struct Script {
    std::string json;  // one message, pasted verbatim into window.uxa.receive(...)
};
struct Snapshot {
    std::string script;               // run first when not empty
    std::optional<std::string> path;  // then a PNG of the view into this file
};
struct Drag {};
struct Minimize {};
struct Close {};
}  // namespace ui
using UiEvent = std::variant<ui::Script, ui::Snapshot, ui::Drag, ui::Minimize, ui::Close>;

struct Asset {
    int status = 404;
    std::string content_type;  // empty with a 404
    std::string body;
};

struct PageHostHooks {
    // A command text from window.ipc.postMessage; main thread, in arrival order.
    std::function<void(const std::string&)> command;
    // An address under the page origin (path and query); any thread.
    std::function<Asset(std::string_view target)> serve;
    // The window gained the keyboard focus; main thread.
    std::function<void()> focus;
    // The close path, before the loop ends; main thread.
    std::function<void()> close;
    // A link the page wanted in a new window: never a window of ours.
    std::function<void(const std::string&)> open_link;
};

struct PageHostOptions {
    std::string state_dir;    // holds the web view's data folder
    bool off_screen = false;  // a self-test's window lies off every screen
    // The WebView2 loader DLL's bytes that the executable carries; empty when it carries none.
    std::string_view webview_loader;
};

// Runs the window's event loop on the calling (main) thread. It does not return
// when the window closes: the process ends with exit code 0. It returns only
// when nothing can be shown, with the reason.
std::string run_page_host(const PageHostOptions& options, const PageHostHooks& hooks);

// Queues an event for the main thread; any thread. Dropped once the loop has ended.
void send_ui_event(UiEvent event);

// Tells the person, outside any window, that Setup can't show its window.
void show_no_window_notice(std::string_view detail);
// Tells the person, outside any window, why Setup stops before it starts.
void show_stop_notice(std::string_view text);

}  // namespace uxa::os
