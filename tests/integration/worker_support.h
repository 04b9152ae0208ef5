// Shared by the worker and undo tests: orders, the events a run wrote, and a
// stand-in for the window that answers the worker's requests.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/events.h"
#include "records/order.h"
#include "support/sim_pc.h"

namespace uxa::test {

inline Plan practice_order(const std::string& state_dir) {
    Plan p;
    p.dry_run = true;
    p.windows_letter = "C";
    p.state_dir = state_dir;
    p.uxa_size = 100ull << 30;
    p.image = {"C:\\Users\\Ana\\Downloads\\uxa.iso", 10045227008, std::string(64, 'a')};
    p.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 5000, 8192, 3}};
    p.region = {"en_US.UTF-8", {"us", ""}, "Europe/Lisbon", "en-US", "00000409", "GMT Standard Time"};
    p.account = {"Ana Lima", "ana", "ana-pc", std::nullopt};
    p.password_hash = "$6$rounds=656000$saltsaltsaltsalt$hash";
    p.source = {"Windows 11 Pro 24H2", "ANA-LAPTOP", "Ana", std::nullopt};
    return p;
}

inline std::vector<Json> read_events(const SimPc& pc, const std::string& state_dir) {
    std::ifstream f(pc.host(state_dir + "\\worker.jsonl"));
    std::vector<Json> out;
    for (std::string line; std::getline(f, line);)
        if (auto v = parse_json(line)) out.push_back(*v);
    return out;
}

inline std::vector<std::string> details(const std::vector<Json>& events, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e["type"] == "detail" && e["id"] == id) out.push_back(e["detail"]);
    return out;
}

// Thrown by a reply when the window dies half-way through a request.
struct WindowGone {};

// Answers each request the worker writes with what reply gives for it,
// through the answer file as the window does, until stopped. Like the
// window, it reads from where the events stood when it began: the requests
// of an earlier, killed run are nobody's to answer now.

class FakeWindow {
public:
    FakeWindow(const SimPc& pc, std::string state_dir, std::function<Json(const Json&)> reply)
        : pc_(pc), dir_(std::move(state_dir)), reply_(std::move(reply)), before_(requests_in(read_events(pc_, dir_))),
          thread_([this] { loop(); }) {}
    ~FakeWindow() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After stop(): the requests seen, in order.
    const std::vector<Json>& requests() const { return seen_; }

private:
    static std::size_t requests_in(const std::vector<Json>& events) {
        std::size_t n = 0;
        for (const auto& e : events) n += e["type"] == "request";
        return n;
    }
    void loop() {
        std::size_t handled = before_;
        while (!stop_) {
            auto events = read_events(pc_, dir_);
            std::size_t n = 0;
            for (const auto& e : events) {
                if (e["type"] != "request") continue;
                if (++n <= handled) continue;
                handled = n;
                seen_.push_back(e);
                Json answer;
                try {
                    answer = reply_(e);
                } catch (const WindowGone&) {
                    continue;  // the window died on the way: no answer
                }
                (void)ipc::write_answer_json(dir_, answer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const SimPc& pc_;
    std::string dir_;
    std::function<Json(const Json&)> reply_;
    std::atomic<bool> stop_{false};
    std::vector<Json> seen_;
    std::size_t before_;
    std::thread thread_;
};

}  // namespace uxa::test
