// Making room and the restore point on simulated PCs: the files in the way
// and how each is removed (or why it can't be), the page file's restart and
// second run, and a restore point Windows won't make.
#include <gtest/gtest.h>

#include <filesystem>

#include "integration/disk_support.h"
#include "records/journal.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;
using test::SimPc;
using namespace test::disk;

constexpr const char* kPowerKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
constexpr const char* kRestoreFolder = "C:\\System Volume Information\\{3808876b-c176-4e48-b7ae-04046e6cc752}";
constexpr std::uint64_t kWindowsSize = 998838206464ull;

// A file sits near the end of Windows' drive, so Windows can't shrink past it.
void block_with(const SimPc& pc, const std::string& path) {
    pc.edit([&](Json& p) {
        p["disks"][0]["partitions"][2]["blockers"] = Json::array({{{"path", path}, {"end", kWindowsSize - 10 * kGiB}}});
    });
    std::string lower = path;
    if (path.ends_with(".sys") || path.ends_with(".dat")) pc.put_file(path, "x");
}

std::vector<std::string> ids(const std::vector<Json>& events, const std::string& type, const std::string& state) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e["type"] == type && e.value("state", "") == state) out.push_back(e["id"]);
    return out;
}

const std::string kUnmovable = "Uxa needs 102 GB on Windows' drive, and Windows can give up only 10.0 GB right now. ";

// Each file in the way: removed and measured again (the shrink then goes
// through without a restart), or named in the sentence that ends the step.
TEST(Room, TheFileInTheWay) {
    struct Case {
        const char* what;
        std::string blocker;
        std::function<void(const SimPc&)> also;
        std::vector<std::string> asked;
        std::string detail;   // the room step's removal, when it removes
        std::string message;  // the run's end, when the room step fails
    };
    const Case cases[] = {
        {"hibernation file", "C:\\hiberfil.sys",
         [](const SimPc& pc) { pc.edit([](Json& p) { p["registry"][kPowerKey]["HibernateEnabled"] = 1; }); }, {},
         "Removing Windows' hibernation file", ""},
        {"restore points", kRestoreFolder,
         [](const SimPc& pc) { pc.edit([](Json& p) { p["restore"]["points"] = Json::array({{{"description", "Update"}}}); }); },
         {"restore_points"}, "Removing Windows' restore points", ""},
        // Removed once and still in the way: the loop ends rather than asking again.
        {"restore points Windows keeps", kRestoreFolder,
         [](const SimPc& pc) {
             pc.edit([](Json& p) { p["restore"] = {{"points", Json::array({{{"description", "Backup"}}})}, {"held", true}}; });
         },
         {"restore_points"}, "Removing Windows' restore points",
         kUnmovable + "Windows' restore points sits near the end of the drive, and Windows can't move it."},
        {"the file table", "C:\\$MFT", nullptr, {}, "",
         kUnmovable + "The drive's own file table sits near the end of the drive, and Windows can't move it."},
        {"another file", "C:\\Windows\\big.dat", nullptr, {}, "",
         kUnmovable + "A file Windows can't move (C:\\Windows\\big.dat) sits near the end of the drive, and Windows can't move it."},
        {"no file named (the Defrag lookup fails)", "C:\\Windows\\big.dat",
         [](const SimPc& pc) { pc.edit([](Json& p) { p["faults"]["fail"]["ps:blocking_file"] = "Access is denied."; }); },
         {}, "", kUnmovable + "Files Windows can't move sit near the end of the drive."},
        {"a hibernation file that can't be deleted", "C:\\hiberfil.sys",
         [](const SimPc& pc) {
             pc.edit([](Json& p) {
                 p["faults"]["fail"]["powercfg.exe"] = "An unexpected error condition has occurred.";
                 p["faults"]["fail"]["ps:remove_item"] = "Access is denied.";
             });
         },
         {}, "Removing Windows' hibernation file",
         "Couldn't remove Windows' hibernation file: Access is denied."},
    };
    for (const auto& c : cases) {
        SimPc pc;
        block_with(pc, c.blocker);
        if (c.also) c.also(pc);
        auto before = test::snapshot(pc);
        auto out = install_until_move(pc, install_order(pc));
        EXPECT_EQ(out.asked, c.asked) << c.what;
        auto details = test::details(out.events, "room");
        if (!c.detail.empty()) EXPECT_EQ(std::count(details.begin(), details.end(), c.detail), 1) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(ids(out.events, "step", "done").at(0), "room") << c.what;
            EXPECT_FALSE(event(out.events, "restart_needed")) << c.what;
            ASSERT_FALSE(out.at_move.is_null()) << c.what;
            EXPECT_LT(out.at_move["disks"][0]["partitions"][2]["size"].get<std::uint64_t>(), kWindowsSize) << c.what;
            // Measured again after the removal, and only then with Windows' storage cache refreshed.
            std::vector<bool> refreshed;
            for (const auto& sent : pc.sent())
                if (sent.contains("script") && sent["script"] == "measure")
                    refreshed.push_back(sent["text"].get<std::string>().starts_with("Update-HostStorageCache\n"));
            EXPECT_EQ(refreshed, (std::vector<bool>{false, true})) << c.what;
        } else {
            EXPECT_EQ(out.last["type"], "failed") << c.what;
            EXPECT_EQ(out.last["message"], c.message) << c.what;
            EXPECT_EQ(out.last["undone"], true) << c.what;
            if (c.message.starts_with("Uxa needs")) EXPECT_EQ(out.last["shrink_limit"], 10 * kGiB) << c.what;
        }
        // Whatever happened, the undo leaves the PC as it was, but for what is never put back.
        auto after = test::snapshot(pc);
        never_put_back(before);
        never_put_back(after);
        EXPECT_EQ(test::differences(before, after), std::vector<std::string>{}) << c.what;
    }
}

TEST(Room, FreeSpaceAsTheLimitAsksNothing) {
    SimPc pc("no-room");
    auto out = install_until_move(pc, install_order(pc));
    EXPECT_TRUE(out.asked.empty());
    EXPECT_EQ(out.last["type"], "failed");
    std::string message = out.last["message"];
    EXPECT_TRUE(message.starts_with("Uxa needs ") && message.ends_with(" can be made available.")) << message;
    EXPECT_TRUE(out.last["shrink_limit"].is_null());
}

// The page file: a restart first. The first run asks, records the paging setting,
// saves the order and stops; after the restart the second run deletes the page
// file, shrinks, and puts the setting back exactly.
TEST(Room, ThePageFileTakesARestartAndASecondRun) {
    SimPc pc;
    std::string dir = pc.state_dir();
    const Json paging = {{"multi", {"C:\\pagefile.sys 0 0", "D:\\pagefile.sys 1024 2048"}}};
    block_with(pc, "C:\\pagefile.sys");
    pc.edit([&](Json& p) {
        p["registry"][kMemoryManagement]["PagingFiles"] = paging;
        p["paging"]["in_use"] = true;
    });
    Plan order = install_order(pc);
    auto first = install_until_move(pc, order);
    EXPECT_EQ(first.run.exit_code, 0);
    EXPECT_EQ(first.asked, std::vector<std::string>{"restart"});
    EXPECT_EQ(first.last["type"], "restart_needed");
    EXPECT_TRUE(fs::exists(pc.host(dir + "\\plan.json")));
    auto journal = load_journal(dir);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->pagefile, (std::vector<std::string>{"C:\\pagefile.sys 0 0", "D:\\pagefile.sys 1024 2048"}));
    EXPECT_TRUE(journal->restart_pending_id);
    EXPECT_EQ(pc.load()["registry"][kMemoryManagement]["PagingFiles"], Json({{"multi", Json::array()}}));

    // Started again before the restart: the page file is still held, so it asks
    // again, and the setting to put back stays the one first recorded.
    auto again = install_until_move(pc, order);
    EXPECT_EQ(again.asked, std::vector<std::string>{"restart"});
    EXPECT_EQ(again.last["type"], "restart_needed");
    EXPECT_EQ(load_journal(dir)->pagefile, journal->pagefile);
    EXPECT_TRUE(fs::exists(pc.host("C:\\pagefile.sys")));

    ASSERT_EQ(test::run_program({"restart", pc.dir()}, test::sim_binary()).exit_code, 0);
    auto second = install_until_move(pc, order);
    EXPECT_TRUE(second.asked.empty());
    EXPECT_EQ(ids(second.events, "step", "done").at(0), "room");
    ASSERT_FALSE(second.at_move.is_null());
    EXPECT_FALSE(fs::exists(pc.host("C:\\pagefile.sys")));
    EXPECT_LT(second.at_move["disks"][0]["partitions"][2]["size"].get<std::uint64_t>(), kWindowsSize);
    EXPECT_EQ(second.at_move["registry"][kMemoryManagement]["PagingFiles"], paging);
    EXPECT_FALSE(fs::exists(pc.host(dir + "\\plan.json")));
    EXPECT_EQ(pc.load()["registry"][kMemoryManagement]["PagingFiles"], paging);
}

// After the restart the page file can't be in the way any more: if Windows still
// names it, the step ends with the sentence instead of asking for another restart.
TEST(Room, APageFileStillInTheWayAfterTheRestartEndsTheStep) {
    SimPc pc;
    std::string dir = pc.state_dir();
    block_with(pc, "C:\\pagefile.sys");
    pc.edit([&](Json& p) {
        p["registry"][kMemoryManagement]["PagingFiles"] = {{"multi", {"C:\\pagefile.sys 0 0"}}};
        p["paging"]["in_use"] = true;
        p["faults"]["fail"]["ps:remove_item"] = "Access is denied.";  // removing the freed page file is ignored
    });
    Plan order = install_order(pc);
    (void)install_until_move(pc, order);
    ASSERT_EQ(test::run_program({"restart", pc.dir()}, test::sim_binary()).exit_code, 0);
    auto second = install_until_move(pc, order);
    EXPECT_TRUE(second.asked.empty());
    EXPECT_EQ(second.last["message"],
              kUnmovable + "Windows' page file sits near the end of the drive, and Windows can't move it.");
    EXPECT_EQ(pc.load()["registry"][kMemoryManagement]["PagingFiles"], Json({{"multi", {"C:\\pagefile.sys 0 0"}}}));
}

// A test run goes on another disk and keeps only 64 MiB free on its volume:
// with exactly that much to spare the shrink goes through, with 1 MiB less it doesn't.
TEST(Room, ATestDiskKeeps64MiB) {
    const std::uint64_t need = 40 * kGiB + kGiB + ((image().bytes.size() + kMiB - 1) / kMiB * kMiB + 512 * kMiB);
    for (std::uint64_t spare : {64 * kMiB, 63 * kMiB}) {
        SimPc pc;
        pc.edit([&](Json& p) {
            p["disks"].push_back({{"number", 1}, {"size", 200 * kGiB + 2 * kMiB}, {"style", "GPT"}, {"bus", "USB"},
                                  {"partitions", Json::array({{{"guid", "{9e000000-0000-4000-8000-00000000a001}"},
                                                               {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                                                               {"offset", kMiB}, {"size", 200 * kGiB}, {"letter", "T"},
                                                               {"used", 200 * kGiB - need - spare}}})}});
        });
        Plan order = install_order(pc);
        order.test_disk = 1;
        order.windows_letter = "T";
        order.uxa_size = 40 * kGiB;
        auto out = install_until_move(pc, order);
        if (spare == 64 * kMiB) {
            ASSERT_FALSE(out.at_move.is_null()) << Json(out.events).dump();
            EXPECT_EQ(out.at_move["disks"][1]["partitions"][0]["size"], 200 * kGiB - need);
        } else {
            EXPECT_EQ(out.last["type"], "failed");
            EXPECT_TRUE(out.last["message"].get<std::string>().ends_with(" can be made available.")) << out.last.dump();
        }
    }
}

// The restore step never fails the run: whatever Windows says, it ends skipped and the run goes on.
TEST(RestoreStep, RefusedRestorePointsAreSkipped) {
    struct Case {
        const char* what;
        Json patch;
        std::string detail;
    };
    const Case cases[] = {
        {"made", Json::object(), ""},
        {"switched off by policy", {{"restore", {{"policy_off", true}}}},
         "Windows won't make restore points here (System Restore is turned off by group policy.)"},
        {"refused quietly", {{"restore", {{"refuse", true}}}}, "Windows didn't save a restore point"},
        {"Checkpoint-Computer fails", {{"restore", {{"protection", {{"C", true}}}}}, {"faults", {{"fail", {{"ps:checkpoint", "The service cannot be started."}}}}}},
         "Windows didn't save a restore point (The service cannot be started.)"},
    };
    for (const auto& c : cases) {
        SimPc pc;
        pc.edit([&](Json& p) { p.merge_patch(c.patch); });
        auto out = install_until_move(pc, install_order(pc));
        auto details = test::details(out.events, "restore");
        EXPECT_EQ(details, c.detail.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.detail}) << c.what;
        EXPECT_TRUE(event(out.events, "step", "restore", c.detail.empty() ? "done" : "skipped")) << c.what;
        EXPECT_TRUE(event(out.events, "step", "image", "done")) << c.what;
        EXPECT_EQ(out.at_move["restore"]["points"].size(), c.detail.empty() ? 1u : 0u) << c.what;
        // The creation frequency is put back as it was: absent.
        EXPECT_FALSE(out.at_move["registry"].contains("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore"))
            << c.what;
        // The stand-in puts the frequency back by itself; the program's own
        // lines must: 0 before the point, the old value (or none) back whatever happens.
        auto sent = texts_sent(pc, "checkpoint");
        ASSERT_EQ(sent.size(), c.detail.starts_with("Windows won't") ? 0u : 1u) << c.what;
        if (sent.empty()) continue;
        const std::string& s = sent[0];
        std::size_t zero = s.find("Set-ItemProperty -Path $k -Name $n -Type DWord -Value 0\n"),
                    point = s.find("Checkpoint-Computer -Description 'Before Uxa Setup' -RestorePointType MODIFY_SETTINGS"),
                    always = s.find("} finally {\n"),
                    none = s.find("if ($null -eq $old) { Remove-ItemProperty -Path $k -Name $n"),
                    old = s.find("else { Set-ItemProperty -Path $k -Name $n -Type DWord -Value $old }");
        EXPECT_TRUE(zero < point && point < always && always < none && none < old && old != std::string::npos) << s;
        EXPECT_NE(s.find("$old = (Get-ItemProperty -Path $k -Name $n"), std::string::npos) << s;
    }
}

}  // namespace
}  // namespace uxa
