#include "unit/window/backend_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace uxa::test {

BackendTest::BackendTest() {
    // Calls share one lock with posted and queued, so counting is consistent wherever a stub runs.
    auto count = [this](const char* name) {
        std::lock_guard g(lock);
        ++calls[name];
    };
    services.system_survey = [=](const SetupContext& c) {
        count("system_survey");
        // Storing empty results makes later code see both surveys as done.
        c.with_state([](SetupState& s) { s.survey = Survey{}; });
    };
    services.personal_survey = [=](const SetupContext& c) {
        count("personal_survey");
        c.with_state([](SetupState& s) { s.personal = Json::object(); });
    };
    services.measure_folders = [=](const SetupContext&) { count("measure_folders"); };
    services.browsers = [=](const SetupContext&) { count("browsers"); };
    services.picture = [=](const SetupContext&) { count("picture"); };
    services.check_image = [=](const SetupContext&, const std::string&, std::optional<std::string>) {
        count("check_image");
    };
    services.find_image = [=](const SetupContext&, const std::vector<std::string>&) -> std::optional<Services::Found> {
        count("find_image");
        return std::nullopt;
    };
    // These stubs are not counted. build_order returns an empty plan that carries only the
    // context's state_dir.
    services.plan_space = [](const SetupState&, const Json&, std::uint64_t) { return Json{{"type", "plan"}}; };
    services.build_order = [](const SetupContext& c, const InstallArgs&) -> std::expected<Plan, std::string> {
        Plan p;
        p.state_dir = c.state_dir;
        return p;
    };
    services.carry_out_request = [](const SetupContext&, const Json&) -> std::optional<Json> { return std::nullopt; };
    // executable is read at call time, so a later stand_in changes what this returns.
    services.own_executable = [this] { return executable; };
    rebuild();
}

void BackendTest::rebuild() {
    ctx.post = [this](const Json& m) {
        std::lock_guard g(lock);
        posted.push_back(m);
    };
    ctx.ui = [this](os::UiEvent e) { ui_events.push_back(std::move(e)); };
    ctx.download = [this](DownloadCommand c) {
        std::lock_guard g(lock);
        ++calls["download"];
        download_commands.push_back(c);
    };
    ctx.release = Release{"2.0.0", "Uxa 2.0", "", 1000, ""};
    // The shared state is made once and kept across rebuilds, so state set before a rebuild
    // survives it.
    if (!ctx.shared) ctx.shared = std::make_shared<SharedState>();
    ctx.options = std::make_shared<const WindowOptions>(options);
    // Options and services are copied into const shared pointers; edits to the fixture's members
    // have no effect until the next rebuild.
    ctx.services = std::make_shared<const Services>(services);
    ctx.state_dir = pc.state_dir();
    ctx.now = [this] { return now; };
    // Work is queued instead of started on a thread, so background work runs only inside
    // run_threads, on the test's thread.
    ctx.spawn = [this](std::function<void()> f) {
        std::lock_guard g(lock);
        queued.push_back(std::move(f));
    };
    // Every sleep lasts a fixed 5 ms, whatever duration was asked for, so retry loops stay quick.
    ctx.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
}

// The lock is released before f runs, because f may queue more work or post messages, and both
// take the same lock. The loop ends only when the queue is empty after a task finishes.
void BackendTest::run_threads() {
    for (;;) {
        std::function<void()> f;
        {
            std::lock_guard g(lock);
            if (queued.empty()) return;
            f = std::move(queued.front());
            queued.pop_front();
        }
        f();
    }
}

std::vector<Json> BackendTest::messages_of(std::string_view type) {
    std::lock_guard g(lock);
    std::vector<Json> out;
    for (const auto& m : posted)
        if (m.value("type", "") == type) out.push_back(m);
    return out;
}

std::vector<Json> BackendTest::worker_events() {
    std::vector<Json> out;
    for (const auto& m : messages_of("worker")) out.push_back(m["event"]);
    return out;
}

void BackendTest::store_surveys() {
    ctx.with_state([](SetupState& s) {
        s.survey = Survey{};
        s.personal = Json::object();
    });
}

BackendTest::~BackendTest() {
    // The parent directory is removed only when the path has the /uxa-test- marker, so the default
    // /nonexistent path is left alone.
    if (executable.find("/uxa-test-") != std::string::npos)
        remove_tree(executable.substr(0, executable.rfind('/')));
}

void BackendTest::stand_in(const std::string& body) {
    executable = make_temp_dir() + "/uxa-setup";
    // The script stands in for the program's own executable; mode 0755 lets it run.
    std::ofstream(executable) << "#!/bin/sh\n" << body << "\n";
    ::chmod(executable.c_str(), 0755);
}

}  // namespace uxa::test
