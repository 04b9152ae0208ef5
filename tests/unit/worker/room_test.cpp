// The room step's pure parts: Shared's size for the folders it takes, the most
// Windows can give up, and which file Defrag named.
#include <gtest/gtest.h>

#include "worker/steps/room.h"

namespace uxa {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;

TEST(RoomSizes, SharedHoldsTheFoldersTheirEntriesAndRoomToGrow) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> bytes, entries;
        std::uint64_t grow, expected;
    };
    const Case cases[] = {
        // 320 MiB + 1/50, rounded up to a MiB, is below the 1 GiB floor.
        {"nothing", {}, {}, 0, kGiB},
        // 10 GiB + 100000 entries of 1 KiB + 320 MiB = 11175362560; + 1/50 = 11398869812 -> 10871 MiB; + 32 GiB.
        {"ten GiB of folders", {10 * kGiB}, {100000}, 32 * kGiB, 10871 * kMiB + 32 * kGiB},
        // Growth room is rounded up to a whole MiB on its own.
        {"odd growth room", {2 * kGiB, 1}, {10, 0}, kMiB + 1, 2416 * kMiB + 2 * kMiB},
    };
    for (const auto& c : cases) {
        Plan order;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) order.folders.push_back({"f", "F", "C:\\F", "share", c.bytes[i], 0, c.entries[i]});
        order.shared_grow = c.grow;
        EXPECT_EQ(shared_size(order), c.expected) << c.what;
    }
}

TEST(RoomSizes, LargestShrinkIsTheSmallerLimit) {
    Measure m;
    m.size = 500 * kGiB;
    m.min = 200 * kGiB;
    m.free = 250 * kGiB;
    EXPECT_EQ(largest_shrink(m, kReserve), 230 * kGiB);     // free less 20 GiB
    m.free = 400 * kGiB;
    EXPECT_EQ(largest_shrink(m, kReserve), 300 * kGiB);     // the files near the end
    m.free = 10 * kGiB;
    EXPECT_EQ(largest_shrink(m, kReserve), 0u);             // below the reserve
    EXPECT_EQ(largest_shrink(m, kTestReserve), 10 * kGiB - 64 * kMiB);
}

TEST(RoomObstacle, DefragsPathNamesTheFile) {
    const std::pair<const char*, Obstacle> cases[] = {
        {"\\Device\\HarddiskVolume3\\pagefile.sys", Obstacle::page_file},
        {"C:\\SWAPFILE.SYS", Obstacle::page_file},
        {"\\Device\\HarddiskVolume3\\hiberfil.sys", Obstacle::hibernation},
        {"C:\\System Volume Information\\{3808876B-C176-4E48-B7AE-04046E6CC752}", Obstacle::restore_points},
        {"\\Device\\HarddiskVolume3\\$Mft", Obstacle::file_table},
        {"C:\\Windows\\big.dat", Obstacle::other},
        {"C:\\pagefile.sys.old", Obstacle::other},
        {"", Obstacle::none},
    };
    for (const auto& [path, obstacle] : cases) EXPECT_EQ(classify_obstacle(path), obstacle) << path;
}

}  // namespace
}  // namespace uxa
