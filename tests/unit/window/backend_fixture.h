// A backend on a simulated PC with stand-in services, a clock the test moves,
// and background threads that run only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

#include "support/sim_pc.h"
#include "window/backend.h"

namespace uxa::test {

class BackendTest : public ::testing::Test {
protected:
    BackendTest();
    ~BackendTest() override;

    // Runs queued background work (and whatever it queues) until none is left.
    void run_threads();
    void send(const std::string& text) { handle_command(ctx, text); }
    void advance(std::chrono::seconds s) { now += s; }
    std::vector<Json> messages_of(std::string_view type);
    std::vector<Json> worker_events();
    void store_surveys();
    // A shell script that stands in for the program's own executable.
    void stand_in(const std::string& body);

    SimPc pc;
    SetupContext ctx;
    Services services;
    WindowOptions options;
    SteadyTime now{};
    std::mutex lock;
    std::vector<Json> posted;
    std::vector<os::UiEvent> ui_events;
    std::deque<std::function<void()>> queued;
    std::map<std::string, int> calls;
    std::vector<DownloadCommand> download_commands;
    std::string executable = "/nonexistent/uxa-setup";

    void rebuild();  // after changing options or services
};

}  // namespace uxa::test
