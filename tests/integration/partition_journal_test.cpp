// create_partition in-process on a simulated PC that puts the partition elsewhere.
#include <gtest/gtest.h>

#include "ipc/events.h"
#include "records/journal.h"
#include "support/sim_pc.h"
#include "worker/steps/partitions.h"

namespace uxa {
namespace {


// Windows puts the partition 1 MiB away: the step fails, but the partition
// Windows made is named in `created` (and saved) before anything is examined.
TEST(SharedDrive, APartitionPlacedElsewhereIsStillJournaled) {
    test::SimPc pc;
    pc.edit([](Json& p) {
        p["disks"][0]["partitions"][2]["size"] = 800 * kGiB;
        p["faults"]["partition_shift"] = kMiB;
    });
    RunContext ctx;
    ctx.state_dir = pc.state_dir();
    ctx.order.state_dir = ctx.state_dir;
    ctx.events = ipc::open_events(ctx.state_dir).value();
    ctx.journal.disk = 0;
    const std::uint64_t offset = 290455552ull + 800 * kGiB;
    auto made = create_partition(ctx, offset, 100 * kGiB, "{0fc63daf-8483-4772-8e79-3d69d8477de4}");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Windows placed a new partition somewhere other than planned.");
    std::string guid;
    Json now = pc.load();
    for (const auto& part : now["disks"][0]["partitions"])
        if (part["offset"] == offset + kMiB) guid = part["guid"];
    ASSERT_FALSE(guid.empty());
    auto saved = load_journal(ctx.state_dir);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->created, std::vector<std::string>{guid});
    EXPECT_FALSE(saved->creating);
}

}  // namespace
}  // namespace uxa
