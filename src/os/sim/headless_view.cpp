// Chromium started with --remote-debugging-pipe reads DevTools commands from its
// descriptor 3 and writes answers to descriptor 4, each a JSON text ending in NUL.
#include "os/sim/headless_view.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "util/json.h"
#include "util/text.h"

extern char** environ;

namespace uxa::sim {

namespace {

using namespace std::chrono_literals;

// Shared by every public function. Each of those takes lock for its whole run; call and
// read_message rely on the caller holding it.
struct View {
    std::mutex lock;
    int to_browser = -1;
    int from_browser = -1;
    std::string buffer;  // bytes read past the last whole answer
    std::string session;
    // Ids rise for each command so an answer can be matched to the command that asked for it.
    int next_id = 1;
    pid_t pid = -1;
};
View g_view;

// A non-empty UXA_CHROMIUM wins. Otherwise the first executable of the two paths is used, and an
// empty result makes start_headless_view fail.
std::string chromium_path() {
    if (const char* env = std::getenv("UXA_CHROMIUM"); env && *env) return env;
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return {};
}

// Loops until every byte is written; a write returning 0 or less gives false.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One whole message from the browser, waiting at most until the deadline.
std::expected<Json, std::string> read_message(std::chrono::steady_clock::time_point deadline) {
    // Messages are split at NUL. A message that won't parse is dropped and the next is tried. The
    // deadline is checked only when no whole message is buffered, so buffered messages are still
    // returned after it passes.
    for (;;) {
        auto nul = g_view.buffer.find('\0');
        if (nul != std::string::npos) {
            std::string text = g_view.buffer.substr(0, nul);
            g_view.buffer.erase(0, nul + 1);
            auto parsed = parse_json(text);
            if (parsed) return *parsed;
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::unexpected("Chromium didn't answer in time");
        pollfd p{g_view.from_browser, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A timeout or interrupted poll goes round again, where the time left is worked out
        // afresh.
        if (ready <= 0) continue;
        char chunk[65536];
        ssize_t n = ::read(g_view.from_browser, chunk, sizeof chunk);
        if (n <= 0) return std::unexpected("Chromium closed its DevTools pipe");
        g_view.buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Sends one command and waits for its answer; events in between are skipped.
std::expected<Json, std::string> call(const std::string& method, Json params, bool in_session,
                                      std::chrono::seconds wait = 15s) {
    int id = g_view.next_id++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (in_session) message["sessionId"] = g_view.session;
    if (!write_all(g_view.to_browser, dump_compact(message) + std::string(1, '\0')))
        return std::unexpected("Chromium's DevTools pipe is closed");
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto answer = read_message(deadline);
        if (!answer) return answer;
        // Events and answers to other ids are dropped, including a late answer to an earlier call
        // that timed out.
        if (!answer->contains("id") || (*answer)["id"] != id) continue;
        if (answer->contains("error")) return std::unexpected(method + " failed: " + dump_compact((*answer)["error"]));
        // An answer without a result gives an empty object.
        return answer->value("result", Json::object());
    }
}

// Asks for targets up to every 100 ms for 15 seconds and attaches to the first page. flatten lets
// later commands carry sessionId on the same pipe. The page is then sized to the 920 by 640 window
// given on the command line.
std::expected<void, std::string> attach_to_page() {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto targets = call("Target.getTargets", Json::object(), false);
        if (!targets) return std::unexpected(targets.error());
        for (const auto& t : targets->value("targetInfos", Json::array())) {
            if (t.value("type", "") != "page") continue;
            auto attached = call("Target.attachToTarget", {{"targetId", t.value("targetId", "")}, {"flatten", true}}, false);
            if (!attached) return std::unexpected(attached.error());
            g_view.session = attached->value("sessionId", "");
            auto sized = call("Emulation.setDeviceMetricsOverride",
                              {{"width", 920}, {"height", 640}, {"deviceScaleFactor", 1}, {"mobile", false}}, true);
            if (!sized) return std::unexpected(sized.error());
            return {};
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::unexpected("Chromium showed no page");
}

}  // namespace

// Holds the lock throughout. The order is: pipes, spawn, close the child's ends, record the
// parent's ends, attach to a page, then navigate to url.
std::expected<void, std::string> start_headless_view(const std::string& url, const std::string& profile_dir) {
    std::lock_guard guard(g_view.lock);
    std::string chromium = chromium_path();
    if (chromium.empty()) return std::unexpected("Chromium isn't installed (apt-get install chromium)");
    int commands[2];
    int answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return std::unexpected("no pipes for Chromium");

    std::vector<std::string> args = {chromium, "--headless=new", "--remote-debugging-pipe", "--disable-gpu",
                                     "--no-first-run", "--no-default-browser-check", "--hide-scrollbars",
                                     "--mute-audio", "--window-size=920,640", "--user-data-dir=" + profile_dir};
    // Chromium's sandbox refuses to run as root; a test machine's CI often is root.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    // The address carries the run's token: it goes over the pipe, never on a command line that any account can read.
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copies made by dup2 don't keep O_CLOEXEC, so the child keeps descriptors 3 and 4. The
    // O_CLOEXEC originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int failed = ::posix_spawn(&pid, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(answers[1]);
    if (failed != 0) {
        ::close(commands[1]);
        ::close(answers[0]);
        return std::unexpected("Chromium couldn't start");
    }
    // A broken pipe must not end the window's process.
    ::signal(SIGPIPE, SIG_IGN);
    g_view.to_browser = commands[1];
    g_view.from_browser = answers[0];
    g_view.pid = pid;
    if (auto attached = attach_to_page(); !attached) return attached;
    // The address is sent only after attaching, because navigation goes through the page's
    // session.
    auto went = call("Page.navigate", {{"url", url}}, true);
    if (!went) return std::unexpected(went.error());
    return {};
}

std::expected<void, std::string> capture_view(const std::string& png_path) {
    std::lock_guard guard(g_view.lock);
    // An empty session means start_headless_view never got as far as attaching.
    if (g_view.session.empty()) return std::unexpected("no headless view");
    auto shot = call("Page.captureScreenshot", {{"format", "png"}}, true);
    if (!shot) return std::unexpected(shot.error());
    auto bytes = base64_decode(shot->value("data", ""));
    if (!bytes) return std::unexpected("Chromium's picture wasn't base64");
    // trunc replaces any older picture at png_path.
    std::ofstream out(png_path, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) return std::unexpected("couldn't write " + png_path);
    return {};
}

// Browser.close waits only 2 seconds, and its result is ignored. After the pipes close, the
// process gets 5 seconds, checked every 50 ms, before SIGKILL, and it is reaped either way.
void stop_headless_view() {
    std::lock_guard guard(g_view.lock);
    if (g_view.pid < 0) return;
    (void)call("Browser.close", Json::object(), false, 2s);
    for (int fd : {g_view.to_browser, g_view.from_browser})
        if (fd >= 0) ::close(fd);
    g_view.to_browser = g_view.from_browser = -1;
    g_view.session.clear();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (::waitpid(g_view.pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(g_view.pid, SIGKILL);
            ::waitpid(g_view.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Clearing pid lets a later start_headless_view spawn a new browser.
    g_view.pid = -1;
}

}  // namespace uxa::sim
