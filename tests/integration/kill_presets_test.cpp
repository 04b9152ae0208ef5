// The kill harness on the PCs where the install takes another road: files in
// the way of the shrink, a page file that needs a restart between two workers,
// no shrink at all, BitLocker, Fast Startup, folders copied and folders moved
// by Setup's window; each with power cuts beside the kills, and kills and cuts
// inside the undo. CI takes a sample of the points (UXA_KILL_STRIDE and
// UXA_INNER_STRIDE, 7 unless set, the inner ones picked by UXA_CUT_SEED);
// scripts/kill-presets.sh takes every one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "folders/folder_mover.h"
#include "integration/disk_support.h"
#include "integration/kill_harness.h"
#include "os/sim/pc.h"
#include "records/moved.h"

namespace uxa {
namespace {

using test::SimPc;
using namespace test::disk;

std::uint64_t number_from_env(const char* name, std::uint64_t otherwise) {
    const char* s = std::getenv(name);
    return s && *s ? std::max<std::uint64_t>(1, std::strtoull(s, nullptr, 10)) : otherwise;
}

std::uint64_t stride() { return number_from_env("UXA_KILL_STRIDE", 7); }

// The seed that picks the points between a write and its flush, the points
// inside the undo, and the tears: printed, so a failing run can be run again.
// CI takes the same sample every time; scripts/kill-presets.sh a new one.
std::uint64_t cut_seed() {
    static const std::uint64_t seed = number_from_env("UXA_CUT_SEED", 20261214);
    return seed;
}

// Kills and power cuts at every stride-th point, the seed's sample of the
// inner points and of the undo's points (one in UXA_INNER_STRIDE, 7 unless set).
void cut_everywhere(test::KillHarness& h) {
    h.stride = stride();
    h.cuts = true;
    h.undo_faults = true;
    h.seed = cut_seed();
    h.inner_stride = number_from_env("UXA_INNER_STRIDE", 7);
    // CI: one cut at each point (the two kinds taking turns) and one point inside each undo.
    bool all = std::getenv("UXA_CUT_ALL") != nullptr;
    h.every_cut = all;
    h.undo_points_per_kill = all ? 0 : 1;
    std::cout << "power cuts: UXA_CUT_SEED=" << h.seed << " UXA_INNER_STRIDE=" << h.inner_stride << "\n";
}

// The road a preset is for, seen in what the clean run sent to Windows.
bool sent_script(const SimPc& pc, std::string_view name) {
    auto names = pc.scripts_sent();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::uint64_t sent_count(const SimPc& pc, const char* kind) {
    std::uint64_t n = 0;
    for (const auto& s : pc.sent()) n += s.contains(kind);
    return n;
}

std::function<std::string(SimPc&)> sends(std::string script, bool present = true) {
    return [script, present](SimPc& pc) {
        return sent_script(pc, script) == present ? std::string()
                                                  : (present ? "no " : "a ") + script + " script was sent";
    };
}

std::uint64_t chunks() { return (image().bytes.size() + (4 * kMiB) - 1) / (4 * kMiB); }

// A worker that has every question answered "yes", as the person would.
test::KillHarness::Stage answered_worker(std::string name, std::function<Plan(SimPc&)> order) {
    return {std::move(name), [order](SimPc& pc) {
                test::disk::Answerer answers(pc, pc.state_dir());
                return test::run_program(worker(order(pc)));
            }};
}

// A USB disk of its own for a test run: an EFI partition and a volume T:.
void add_test_disk(SimPc& pc) {
    pc.edit([](Json& p) {
        p["disks"].push_back(
            {{"number", 1}, {"size", 200 * kGiB}, {"style", "GPT"}, {"bus", "USB"},
             {"partitions", Json::array({{{"guid", "{9e000000-0000-4000-8000-00000000a000}"},
                                          {"type", "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}"}, {"offset", kMiB},
                                          {"size", 260 * kMiB}, {"file_system", "FAT32"}},
                                         {{"guid", "{9e000000-0000-4000-8000-00000000a001}"},
                                          {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"}, {"offset", 261 * kMiB},
                                          {"size", 199 * kGiB}, {"letter", "T"}, {"file_system", "NTFS"},
                                          {"used", 20 * kGiB}}})}});
    });
    pc.put_file("\\\\?\\Volume{9e000000-0000-4000-8000-00000000a000}\\EFI\\Boot\\bootx64.efi", "MZ");
    std::filesystem::create_directories(pc.host("T:\\"));  // the test disk's Windows volume, empty
}

void expect_clean(const std::string& what, const test::KillHarness::Report& report) {
    EXPECT_EQ(report.faults, std::vector<std::string>{}) << what;
    EXPECT_GT(report.change_points, 0) << what;
    std::cout << "kill points, " << what << ": " << report.summary() << "\n";
}

// The long presets: one install each, killed at every (or every stride-th) point.
TEST(KillPresets, EveryRoadGivesThePcBack) {
    struct Case {
        std::string what, preset;
        std::function<void(SimPc&)> prepare;
        std::function<void(Plan&)> order;
        std::function<std::string(SimPc&)> road;
    };
    const auto none = [](SimPc&) {};
    const auto same = [](Plan&) {};
    const std::vector<Case> cases = {
        {"hibernation", "hibernation-in-the-way", none, same,
         [](SimPc& pc) {
             for (const auto& s : pc.sent())
                 if (s.value("tool", "") == "powercfg.exe" && s.dump().find("off") != std::string::npos)
                     return sends("shrink")(pc);
             return std::string("hibernation was never turned off");
         }},
        {"restore points", "restore-points-in-the-way", none, same, sends("remove_restore_points")},
        {"BitLocker", "bitlocker-on", none, same, sends("bitlocker_suspend")},
        {"Fast Startup", "fast-startup", none, same, sends("fast_startup")},
        // Enough room behind Windows: the plan leaves Windows' size alone.
        {"no shrink", "roomy-laptop",
         [](SimPc& pc) {
             pc.edit([](Json& p) { p["disks"][0]["partitions"][2]["size"] = 800 * kGiB; });
         },
         same, sends("shrink", false)},
        // A folder copied, not moved: kills in the middle of the copy.
        {"a folder copied", "roomy-laptop", none, [](Plan& o) { o.folders[0].mode = "copy"; },
         [](SimPc& pc) {
             return sent_count(pc, "copied") > 0 && sent_count(pc, "moved") == 0 ? std::string()
                                                                                : std::string("the folder wasn't copied");
         }},
        // A test disk: restore points turned on for T:, the test folder moved in place of a real one.
        {"a test disk", "roomy-laptop", add_test_disk,
         [](Plan& o) {
             o.test_disk = 1;
             o.windows_letter = "T";
             o.uxa_size = 40 * kGiB;
         },
         [](SimPc& pc) {
             namespace fs = std::filesystem;
             int with_files = 0;
             for (const auto& v : fs::directory_iterator(pc.dir() + "/volumes"))
                 with_files += fs::exists(v.path() / "EFI" / "uxa");
             bool on_test_disk = fs::exists(pc.dir() + "/volumes/9e000000-0000-4000-8000-00000000a000/EFI/uxa");
             return on_test_disk && with_files == 1 ? std::string() : std::string("Setup's files aren't on the test disk alone");
         }},
    };
    for (const auto& c : cases) {
        test::KillHarness harness;
        harness.preset = c.preset;
        cut_everywhere(harness);
        harness.road = c.road;
        harness.prepare = c.prepare;
        harness.image_chunks = chunks();
        auto order = c.order;
        harness.stages = {answered_worker("worker", [order](SimPc& pc) {
            Plan o = install_order(pc);
            order(o);
            return o;
        })};
        harness.never_put_back = never_put_back;
        auto report = harness.run();
        expect_clean(c.what, report);
    }
}

// The page file asks for a restart: the first worker stops, the PC restarts,
// a second worker goes on; a kill in either is undone.
TEST(KillPresets, APageFileRestartBetweenTwoWorkers) {
    test::KillHarness harness;
    harness.preset = "pagefile-in-the-way";
    cut_everywhere(harness);
    harness.road = sends("paging_files");
    harness.image_chunks = chunks();
    auto first = answered_worker("first worker", [](SimPc& pc) { return install_order(pc); });
    test::KillHarness::Stage restart{"restart",
                               [](SimPc& pc) { return test::run_program({"restart", pc.dir()}, test::sim_binary()); },
                               false};
    auto second = answered_worker("second worker", [](SimPc& pc) { return install_order(pc); });
    harness.stages = {first, restart, second};
    harness.never_put_back = [](test::PcSnapshot& s) {
        never_put_back(s);
        // What a restart changes is never put back: the boot counter, and the
        // page file in use (paging comes back on with the next restart).
        s.machine.erase("boot");
        Json& prefetch = s.machine["registry"][kMemoryManagement + std::string("\\PrefetchParameters")];
        if (prefetch.is_object()) prefetch.erase("BootId");
        if (s.machine["paging"].is_object()) s.machine["paging"].erase("in_use");
    };
    auto report = harness.run();
    expect_clean("pagefile-in-the-way", report);
}

// Setup's window moves the folders (move_here false): the test plays the
// window; the worker is killed around its request, and with the window at
// each file the window's redirect moves (the window's work stops there); the
// undo asks the window to move the folders back.
TEST(KillPresets, FoldersMovedBySetupsWindow) {
    sim::never_crash_here();
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows_changes;
    auto window_reply = [&](const SimPc& pc) {
        return [&lock, &windows_changes, p = &pc](const Json& request) {
            auto at = [p] { return p->load()["changes"].get<std::uint64_t>(); };
            std::uint64_t from = at() + 1;
            Json answer;
            if (request["id"] == "move_back") {
                auto moved = read_value<std::vector<Moved>>(request["moved"]).value_or(std::vector<Moved>{});
                Json failed = Json::array();
                for (const auto& [m, reason] : move_folders_back(moved, request.value("test", false), {}))
                    failed.push_back(Json::array({m.write(), reason}));
                answer = Json{{"failed", failed}};
            } else {
                auto folders = read_value<std::vector<MoveRequest>>(request["folders"]).value_or(std::vector<MoveRequest>{});
                answer = move_known_folders(folders, request.value("root", ""), request.value("test", false), {}).write();
            }
            std::lock_guard<std::mutex> hold(lock);
            windows_changes.emplace_back(from, at());
            return answer;
        };
    };
    test::KillHarness harness;
    cut_everywhere(harness);
    harness.road = [&](SimPc& pc) {
        std::lock_guard<std::mutex> hold(lock);
        return !windows_changes.empty() && sent_count(pc, "moved") > 0 ? std::string()
                                                                      : std::string("the window moved nothing");
    };
    harness.image_chunks = chunks();
    harness.stages = {{"worker",
                       [&](SimPc& pc) {
                           test::FakeWindow window(pc, pc.state_dir(), window_reply(pc));
                           return test::run_program(worker(install_order(pc, false)));
                       },
                       true, false}};
    harness.undo = [&](SimPc& pc) {
        test::FakeWindow window(pc, pc.state_dir(), window_reply(pc));
        return test::run_program({"--undo", pc.state_dir()});
    };
    harness.not_the_workers = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return windows_changes;
    };
    harness.never_put_back = never_put_back;
    auto report = harness.run();
    expect_clean("folders moved by the window", report);
}

}  // namespace
}  // namespace uxa
