// The first steps that change a disk, end to end on simulated PCs: making
// room (with the files in the way), the restore point, Uxa's partitions and
// Shared, the installer on the setup partition, and the undo of all of it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <thread>

#include "integration/disk_support.h"
#include "integration/kill_harness.h"
#include "integration/worker_support.h"
#include "os/files.h"
#include "os/hash.h"
#include "records/journal.h"
#include "records/order.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "util/text.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;
using test::SimPc;
using namespace test::disk;

Json partition(const Json& pc, const std::string& guid) {
    for (const auto& p : pc["disks"][0]["partitions"])
        if (p["guid"] == guid) return p;
    return nullptr;
}

// An install from the worker's first step: when it asks the window to move the
// folders (everything up to the image is done then) the test looks at the PC and
// cancels; the run then stops and undoes itself.
TEST(DiskWork, AnInstallMakesRoomPartitionsSharedAndTheSetupPartitionThenUndoesExactly) {
    SimPc pc;
    std::string dir = pc.state_dir();
    auto before = test::snapshot(pc);
    Plan order = install_order(pc, false);
    Json seen;
    Journal journal;
    std::string raw;
    test::FakeWindow window(pc, dir, [&](const Json&) {
        seen = pc.load();
        journal = load_journal(dir).value_or(Journal{});
        if (journal.setup_guid) {
            std::string g = to_lower_ascii(journal.setup_guid->substr(1, 36));
            raw = test::read_bytes(pc.dir() + "/raw/" + g + ".img");
        }
        // The person cancels here: whatever steps follow, the run stops and undoes.
        (void)os::create_empty(ipc::cancel_path(dir));
        return Json{{"moved", Json::array()}, {"stayed", Json::array()}};
    });
    auto run = test::run_program(worker(order));
    window.stop();
    auto events = test::read_events(pc, dir);
    ASSERT_FALSE(seen.is_null()) << "the worker never reached the move step: " << Json(events).dump();

    for (const char* id : {"room", "restore", "verify", "partitions", "image"})
        EXPECT_TRUE(event(events, "step", id, "done")) << id;
    ASSERT_EQ(journal.created.size(), 3u);
    ASSERT_EQ(journal.shared_letter, "S");
    EXPECT_EQ(journal.image_sha256, order.image.sha256);
    EXPECT_FALSE(journal.creating);

    // Windows gave up exactly what the layout needed: Uxa starts where Windows ends now,
    // the setup partition follows, Shared ends at the last MiB before the recovery partition.
    Json win = partition(seen, kWindowsGuid), uxa = partition(seen, journal.created[0]),
         setup = partition(seen, journal.created[1]), shared = partition(seen, journal.created[2]);
    const std::uint64_t recovery = 999128662016;
    const std::uint64_t setup_size = (order.image.size + kMiB - 1) / kMiB * kMiB + 512 * kMiB;
    EXPECT_EQ(win["size"].get<std::uint64_t>(),
              recovery / kMiB * kMiB - kGiB - setup_size - order.uxa_size - win["offset"].get<std::uint64_t>());
    EXPECT_EQ(uxa["offset"], win["offset"].get<std::uint64_t>() + win["size"].get<std::uint64_t>());
    EXPECT_EQ(uxa["size"], order.uxa_size);
    EXPECT_EQ(uxa["type"], "{0fc63daf-8483-4772-8e79-3d69d8477de4}");
    EXPECT_EQ(setup["offset"], uxa["offset"].get<std::uint64_t>() + order.uxa_size);
    EXPECT_EQ(setup["size"], (order.image.size + kMiB - 1) / kMiB * kMiB + 512 * kMiB);
    EXPECT_EQ(setup["type"], "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}");
    EXPECT_EQ(shared["offset"], setup["offset"].get<std::uint64_t>() + setup["size"].get<std::uint64_t>());
    EXPECT_EQ(setup["no_default_letter"], true);
    EXPECT_EQ(shared["offset"].get<std::uint64_t>() + shared["size"].get<std::uint64_t>(), recovery / kMiB * kMiB);
    EXPECT_EQ(shared["size"], kGiB);  // a few bytes, no room to grow: the smallest Shared
    EXPECT_EQ(shared["type"], "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}");
    EXPECT_EQ(shared["file_system"], "NTFS");
    EXPECT_EQ(shared["label"], "Shared");
    EXPECT_EQ(shared["letter"], "S");
    EXPECT_EQ(seen["file_attributes"]["S:\\.uxa-setup"]["attributes"], 0x16);
    // Only the signed-in person may read what Setup leaves for the new system; they write only the browsers.
    Json person = {seen["user"]["sid"]};
    Json admins = {"Administrators", "SYSTEM"};
    EXPECT_EQ(seen["protected_folders"]["S:\\.uxa-setup"],
              Json({{"owner", "Administrators"}, {"access", admins}, {"read", person}}));
    EXPECT_EQ(seen["protected_folders"]["S:\\.uxa-setup\\browsers"],
              Json({{"owner", "Administrators"}, {"access", admins}, {"change", person}}));
    // cmp -n SIZE: the setup partition begins with the image.
    ASSERT_GE(raw.size(), image().bytes.size());
    EXPECT_TRUE(raw.compare(0, image().bytes.size(), image().bytes) == 0);
    EXPECT_EQ(seen["restore"]["points"].size(), 1u);

    // Then the run stops at the cancel, and its undo gives everything back.
    EXPECT_EQ(run.exit_code, 1);
    const Json* cancelled = event(events, "cancelled");
    ASSERT_TRUE(cancelled) << Json(events).dump();
    EXPECT_EQ((*cancelled)["undone"], true);
    auto a = before, b = test::snapshot(pc);
    never_put_back(a);
    never_put_back(b);
    EXPECT_EQ(test::differences(a, b), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(pc.host(dir + "\\journal.json")));
}

// Killed at every change the install makes to the PC and after every chunk of
// the image, then undone with --undo: every time, the PC is as it was before,
// but for what an install never puts back (named in never_put_back).
TEST(DiskWork, KilledAtEveryChangeTheUndoGivesThePcBack) {
    test::KillHarness harness;
    // Each chunk is written and read back, the read-back trailing the write:
    // the simulated PC's crash points count both, so kills land in each.
    harness.image_chunks = 2 * ((image().bytes.size() + (4 * kMiB) - 1) / (4 * kMiB));
    harness.command = [](SimPc& pc) { return worker(install_order(pc)); };
    harness.never_put_back = never_put_back;
    // Power cuts at every seventh point, and with UXA_CUT_ALL (scripts/kill-presets.sh) at every one, with
    // the points between writes and their flushes and inside the undo too.
    const char* seed = std::getenv("UXA_CUT_SEED");
    harness.cuts = true;
    harness.seed = seed && *seed ? std::strtoull(seed, nullptr, 10) : 20261214;  // CI's sample, the same every time
    harness.every_cut = std::getenv("UXA_CUT_ALL") != nullptr;
    harness.cut_stride = harness.every_cut ? 1 : 7;
    harness.inner_stride = harness.every_cut ? 1 : 7;
    harness.undo_faults = harness.every_cut;
    std::cout << "power cuts: UXA_CUT_SEED=" << harness.seed << "\n";
    auto report = harness.run();
    EXPECT_GE(report.change_points, 12);  // shrink, restore point, three partitions, Shared, and the undo's own
    EXPECT_EQ(report.chunk_points, 4);
    EXPECT_EQ(report.faults, std::vector<std::string>{});
    EXPECT_GT(report.move_points, 0);  // in the middle of the redirect too
    std::cout << "kill points: " << report.summary() << "\n";
}

}  // namespace
}  // namespace uxa
