// The page host of the simulated PC: the page is served on 127.0.0.1 to an
// ordinary browser. window.ipc posts commands in order; messages come back on
// one server-sent event stream. Only this run's browser page may talk to it:
// every request must carry the run's secret token, come to our own Host and,
// when the browser says where it comes from, from our own origin.
#include "os/page_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>

#include "os/sim/headless_view.h"
#include "os/sim/loopback_server.h"
#include "os/sim/pc.h"
#include "util/text.h"

extern char** environ;

namespace uxa::os {

namespace {

using namespace std::chrono_literals;

constexpr const char* kCommandPath = "/__uxa/ipc";
constexpr const char* kEventsPath = "/__uxa/events";
constexpr const char* kCookie = "uxa_token";

constexpr const char* kFocusPath = "/__uxa/focus";

// Installed before any page script. Commands wait for the event stream to be
// open, so the answer to the page's first command can't go to a page that is gone.
// Each loaded page names itself: the newest one is the window, and an older tab
// is told so and stops, instead of taking the stream back when it reconnects.
constexpr const char* kBridge = R"JS(<script>(() => {
  const token = "@TOKEN@";
  const page = crypto.randomUUID();
  const events = new EventSource("/__uxa/events?token=" + token + "&page=" + page);
  let chain = new Promise((resolve) => events.addEventListener("open", resolve, { once: true }));
  const post = (path, body) => {
    chain = chain.then(() => fetch(path, {
      method: "POST", headers: { "X-Uxa-Token": token, "X-Uxa-Page": page, "Content-Type": "text/plain;charset=utf-8" }, body,
    })).catch(() => {});
  };
  const postMessage = (text) => post("/__uxa/ipc", String(text));
  Object.defineProperty(window, "ipc", { value: Object.freeze({ postMessage }), writable: false, configurable: false });
  events.onmessage = (e) => { window.uxa && window.uxa.receive(JSON.parse(e.data)); };
  events.addEventListener("script", (e) => { (0, eval)(e.data); });
  events.addEventListener("replaced", () => {
    events.close();
    window.uxa && window.uxa.receive({ type: "notice", message: "Setup is open in another tab now. Carry on there." });
  });
  window.addEventListener("focus", () => post("/__uxa/focus", ""));
})();</script>)JS";

// The main thread's queue: page commands, the tab's focus and UI events, in arrival order.
struct Focused {};
using Item = std::variant<std::string, UiEvent, Focused>;

struct Loop {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> items;
    bool ended = false;
};
Loop g_loop;

// Messages for the page, held until a stream takes them. A new stream replaces
// the old one; a new page (loaded again, or in another tab) replaces the old page
// for good, so two tabs never pass the stream back and forth.
struct Stream {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> pending;  // whole "event/data" blocks
    std::uint64_t generation = 0;
    std::string page;                 // the page that holds the stream
    std::set<std::string> replaced;   // pages that had it before
};
Stream g_stream;

bool current_page(const std::string& page) {
    std::lock_guard lock(g_stream.lock);
    return !page.empty() && page == g_stream.page;
}

void push(Item item) {
    {
        std::lock_guard lock(g_loop.lock);
        if (g_loop.ended) return;
        g_loop.items.push_back(std::move(item));
    }
    g_loop.wake.notify_one();
}

void send_to_page(std::string block) {
    {
        std::lock_guard lock(g_stream.lock);
        // With no page to take them, only the latest messages are kept.
        if (g_stream.pending.size() >= 10000) g_stream.pending.pop_front();
        g_stream.pending.push_back(std::move(block));
    }
    g_stream.wake.notify_all();
}

std::string sse_block(std::string_view event, std::string_view data) {
    std::string out;
    if (!event.empty()) out += "event: " + std::string(event) + "\n";
    // A line break inside the data would split it; each line gets its own data field.
    for (const auto& line : split(data, '\n')) out += "data: " + line + "\n";
    return out + "\n";
}

std::string new_token() {
    unsigned char bytes[24];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) std::abort();  // no randomness: no safe token
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += hex[b >> 4], out += hex[b & 15];
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie_token(const sim::HttpRequest& req) {
    for (const auto& part : split(req.header("Cookie"), ';')) {
        auto kv = trim(part);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos && kv.substr(0, eq) == kCookie) return std::string(kv.substr(eq + 1));
    }
    return {};
}

struct Gate {
    std::string token;

    // Whether a request may go on; a refused one gets 403 and nothing runs. The server
    // has already seen that it came from 127.0.0.1 to our own Host.
    bool allows(const sim::HttpRequest& req) const {
        std::string origin = "http://" + std::string(req.header("Host"));
        if (req.has_header("Origin") && req.header("Origin") != origin) return false;
        if (req.has_header("Sec-Fetch-Site")) {
            auto site = req.header("Sec-Fetch-Site");
            if (site != "same-origin" && site != "none") return false;
        }
        if (req.method == "POST") {
            // Commands need the token in a header, which no other page can add.
            return req.has_header("Origin") && same_secret(req.header("X-Uxa-Token"), token);
        }
        return same_secret(req.param("token"), token) || same_secret(cookie_token(req), token);
    }
};

void serve_page(const PageHostHooks& hooks, const Gate& gate, const sim::HttpRequest& req, sim::HttpResponse& res) {
    Asset asset = hooks.serve(req.target);
    res.status = asset.status;
    if (asset.status != 200) return;
    std::string body = std::move(asset.body);
    if (asset.content_type.starts_with("text/html")) {
        std::string bridge = kBridge;
        replace_all(bridge, "@TOKEN@", gate.token);
        auto head = body.find("<head>");
        body.insert(head == std::string::npos ? 0 : head + 6, bridge);
        res.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + gate.token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("Content-Type", asset.content_type);
    res.body = std::move(body);
}

void serve_events(const std::string& page, sim::HttpResponse& res) {
    std::uint64_t mine;
    {
        std::lock_guard lock(g_stream.lock);
        // An older page's reconnect gets no stream (nor a page without a proper name):
        // 204 tells its EventSource to stop.
        if (page.empty() || page.size() > 64 || g_stream.replaced.contains(page)) {
            res.status = 204;
            return;
        }
        if (page != g_stream.page) {
            if (!g_stream.page.empty()) g_stream.replaced.insert(g_stream.page);
            g_stream.page = page;
        }
        mine = ++g_stream.generation;
    }
    g_stream.wake.notify_all();
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("Content-Type", "text/event-stream");
    res.stream = [mine, page](const std::function<bool(std::string_view)>& write) {
        for (;;) {
            std::unique_lock lock(g_stream.lock);
            g_stream.wake.wait_for(lock, 15s, [&] { return !g_stream.pending.empty() || g_stream.generation != mine; });
            if (g_stream.generation != mine) {
                if (!g_stream.replaced.contains(page)) return false;
                // Ended as a whole response: a browser may drop what came just before a broken one.
                return write("event: replaced\ndata: \n\n");
            }
            if (g_stream.pending.empty()) {
                lock.unlock();
                if (!write(": still here\n\n")) return false;
                continue;
            }
            while (!g_stream.pending.empty()) {
                std::string block = std::move(g_stream.pending.front());
                g_stream.pending.pop_front();
                if (!write(block)) {
                    // The page went away: the next stream gets the message.
                    g_stream.pending.push_front(std::move(block));
                    return false;
                }
            }
        }
    };
}

// The page the browser opens first: a file only this account can read, which
// sends the browser on to the address. The address carries the run's token and
// so never goes on a command line, where every account on the machine reads it.
struct Redirect {
    std::string dir, file;
} g_redirect;

std::expected<std::string, std::string> write_redirect(const std::string& url) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
    std::string dir = base + "/uxa-setup-XXXXXX";
    if (!::mkdtemp(dir.data())) return std::unexpected(std::string(std::strerror(errno)));  // made 0700
    std::string file = dir + "/open.html";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string e = std::strerror(errno);
        ::rmdir(dir.c_str());
        return std::unexpected(e);
    }
    std::string html = "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                       "<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\"><title>Uxa Setup</title>\n";
    bool written = ::write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
    ::close(fd);
    g_redirect = {dir, file};
    if (!written) return std::unexpected("the page to open couldn't be written");
    return "file://" + file;
}

void remove_redirect() {
    if (!g_redirect.file.empty()) ::unlink(g_redirect.file.c_str());
    if (!g_redirect.dir.empty()) ::rmdir(g_redirect.dir.c_str());
    g_redirect = {};
}

void open_browser(const std::string& url) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    auto first = write_redirect(url);
    if (!first) {
        remove_redirect();
        std::fprintf(stderr, "Uxa Setup couldn't open a browser (%s); open the address above yourself.\n",
                     first.error().c_str());
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    std::string prog = "xdg-open";
    std::vector<char*> argv = {prog.data(), first->data(), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ) != 0)
        std::fprintf(stderr, "Uxa Setup couldn't open a browser; open the address above yourself.\n");
    posix_spawn_file_actions_destroy(&actions);
}

[[noreturn]] void end_process() {
    remove_redirect();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

void send_ui_event(UiEvent event) { push(std::move(event)); }

std::string run_page_host(const PageHostOptions& options, const PageHostHooks& hooks) {
    static sim::LoopbackServer server;
    Gate gate;
    gate.token = new_token();
    auto admit = [&gate](const sim::HttpRequest& req) { return gate.allows(req) ? 0 : 403; };
    // Only the page that holds the stream drives the program; an older tab's commands are dropped.
    auto handle = [&hooks, &gate](const sim::HttpRequest& req, sim::HttpResponse& res) {
        std::string page(req.method == "POST" ? req.header("X-Uxa-Page") : req.param("page"));
        if (req.method == "POST" && (req.path() == kCommandPath || req.path() == kFocusPath)) {
            res.status = current_page(page) ? 204 : 409;
            if (res.status != 204) return;
            if (req.path() == kCommandPath) push(Item(std::in_place_index<0>, req.body));
            else push(Focused{});
        } else if (req.method == "POST") {
            res.status = 404;
        } else if (req.path() == kEventsPath) {
            serve_events(page, res);
        } else {
            serve_page(hooks, gate, req, res);
        }
    };
    // The gate and hooks live as long as the process: this function never returns once serving.
    auto port = server.start({}, admit, handle);
    if (!port) return "Setup couldn't open a port on 127.0.0.1 for its page: " + port.error();
    std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/?token=" + gate.token;
    std::printf("Uxa Setup is open at %s\n", url.c_str());
    std::fflush(stdout);
    if (options.off_screen) {
        // A self-test's window is a headless Chromium, so that its pictures can be taken.
        auto view = sim::start_headless_view(url, sim::host_path(options.state_dir) + "/webview-headless");
        if (!view) std::fprintf(stderr, "Uxa Setup can't take pictures of its page: %s\n", view.error().c_str());
    } else {
        open_browser(url);
    }

    for (;;) {
        Item item;
        {
            std::unique_lock lock(g_loop.lock);
            g_loop.wake.wait(lock, [] { return !g_loop.items.empty(); });
            item = std::move(g_loop.items.front());
            g_loop.items.pop_front();
        }
        if (auto* command = std::get_if<std::string>(&item)) {
            hooks.command(*command);
            continue;
        }
        if (std::holds_alternative<Focused>(item)) {
            if (hooks.focus) hooks.focus();
            continue;
        }
        const UiEvent& event = std::get<UiEvent>(item);
        if (auto* script = std::get_if<ui::Script>(&event)) {
            send_to_page(sse_block("", script->json));
        } else if (auto* snap = std::get_if<ui::Snapshot>(&event)) {
            if (!snap->script.empty()) send_to_page(sse_block("script", snap->script));
            // Only a self-test's headless view can be photographed; a failure is ignored.
            if (snap->path) (void)sim::capture_view(sim::host_path(*snap->path));
        } else if (std::holds_alternative<ui::Close>(event)) {
            hooks.close();
            {
                std::lock_guard lock(g_loop.lock);
                g_loop.ended = true;
            }
            if (options.off_screen) sim::stop_headless_view();
            end_process();
        }
        // Drag and Minimize mean nothing to a browser tab.
    }
}

void show_no_window_notice(std::string_view detail) {
    std::fprintf(stderr, "Uxa Setup can't show its page: %.*s\n", static_cast<int>(detail.size()), detail.data());
}

void show_stop_notice(std::string_view text) {
    std::fprintf(stderr, "Uxa Setup: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace uxa::os
