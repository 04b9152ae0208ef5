// Shared by the disk work tests: an installer image, install orders, the
// window's answers to questions, and what an install never puts back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "integration/kill_harness.h"
#include "integration/worker_support.h"
#include "os/files.h"
#include "os/hash.h"
#include "records/order.h"
#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa::test::disk {


inline constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
inline constexpr const char* kMemoryManagement = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
inline constexpr const char* kWindowsGuid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";

struct Image {
    std::string path;
    std::string bytes;
};

// One installer image for every test: a little over one chunk, so it is written in two.
inline const Image& image() {
    static const Image img = [] {
        std::string dir = make_temp_dir();
        Image i;
        i.path = make_iso(dir, "uxa.iso", installer_tree(5 * kMiB));
        i.bytes = read_bytes(i.path);
        return i;
    }();
    return img;
}

// Documents goes to Shared (its few bytes leave Shared at its smallest, 1 GiB).
inline Plan install_order(const SimPc& pc, bool move_here = true) {
    Plan p = practice_order(pc.state_dir());
    p.dry_run = false;
    p.move_here = move_here;
    p.shared_grow = 0;
    p.image = {image().path, image().bytes.size(), os::sha256_hex(image().bytes)};
    return p;
}

// The texts of the scripts of that name the program sent, in order.
inline std::vector<std::string> texts_sent(const SimPc& pc, std::string_view script) {
    std::vector<std::string> out;
    for (const auto& s : pc.sent())
        if (s.contains("script") && s["script"] == script && s["text"].is_string()) out.push_back(s["text"]);
    return out;
}

inline std::vector<std::string> worker(const Plan& order) { return {"--worker", write_order(order)}; }

// Answers every question the worker asks, through the answer file as the window does.
class Answerer {
public:
    // Questions of earlier runs in the same events file are not asked again.
    Answerer(const SimPc& pc, std::string dir)
        : pc_(pc), dir_(std::move(dir)), earlier_(all_asked(pc_, dir_).size()), thread_([this] { loop(); }) {}
    ~Answerer() {
        stop_ = true;
        thread_.join();
    }
    // The questions asked since this answerer started.
    std::vector<std::string> asked() const {
        auto out = all_asked(pc_, dir_);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(earlier_, out.size())));
        return out;
    }

private:
    static std::vector<std::string> all_asked(const SimPc& pc, const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : read_events(pc, dir))
            if (e["type"] == "ask") out.push_back(e["id"]);
        return out;
    }
    void loop() {
        std::size_t answered = 0;
        while (!stop_) {
            auto a = asked();
            if (a.size() > answered) {
                answered = a.size();
                (void)ipc::write_answer(dir_, "yes");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const SimPc& pc_;
    std::string dir_;
    std::size_t earlier_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline const Json* event(const std::vector<Json>& events, const std::string& type, const std::string& id = "",
                  const std::string& state = "") {
    for (const auto& e : events)
        if (e["type"] == type && (id.empty() || e.value("id", "") == id) && (state.empty() || e.value("state", "") == state))
            return &e;
    return nullptr;
}

// What an install changes that the undo never puts back, by name: the new restore
// point and the shadow copies deleted with restore points, Windows' Defrag log,
// the deleted hibernation and page files, and System Restore switched off where it had
// never been set at all (off either way).
inline void never_put_back(PcSnapshot& s) {
    Json& restore = s.machine["restore"];
    if (restore.is_object()) {
        restore.erase("points");
        if (restore.contains("protection"))
            for (auto it = restore["protection"].begin(); it != restore["protection"].end();)
                it = it.value() == false ? restore["protection"].erase(it) : std::next(it);
        if (restore.contains("protection") && restore["protection"].empty()) restore.erase("protection");
        if (restore.empty()) s.machine.erase("restore");
    }
    s.machine.erase("events");
    std::erase_if(s.files, [](const std::string& f) {
        return f.starts_with("drives/C/hiberfil.sys") || f.starts_with("drives/C/pagefile.sys");
    });
    // Folders of the PC's own layout that the run may leave empty.
    std::erase_if(s.files, [](const std::string& f) { return f.starts_with("raw/ ") || f.starts_with("volumes/ "); });
}

// An install run to where it asks the window to move the folders (everything up
// to the image done), where the person cancels; or to wherever it stops before.
struct Outcome {
    RunResult run;
    std::vector<Json> events;
    std::vector<std::string> asked;
    Json at_move;         // the PC when the move was asked, or null
    std::string root;     // the Shared root the move was asked for
    Json last;            // the run's last event
};

inline Outcome install_until_move(const SimPc& pc, Plan order) {
    std::string dir = pc.state_dir();
    order.move_here = false;
    Outcome out;
    std::size_t earlier = read_events(pc, dir).size();
    Answerer answers(pc, dir);
    FakeWindow window(pc, dir, [&](const Json& request) {
        out.at_move = pc.load();
        out.root = request.value("root", "");
        (void)os::create_empty(ipc::cancel_path(dir));
        return Json{{"moved", Json::array()}, {"stayed", Json::array()}};
    });
    out.run = run_program(worker(order));
    window.stop();
    out.events = read_events(pc, dir);
    out.events.erase(out.events.begin(), out.events.begin() + static_cast<std::ptrdiff_t>(earlier));
    out.asked = answers.asked();
    if (!out.events.empty()) out.last = out.events.back();
    return out;
}

}  // namespace uxa::test::disk
