// The space plan's arithmetic, with every figure the plan's rules give as an example.
#include <gtest/gtest.h>

#include "plan/plan.h"

namespace uxa {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kImage = 5 * kGiB;  // setup partition: 5.5 GiB
const std::string kBasic(kBasicDataType), kEsp(kEspType);

// ESP, Windows at 101 MiB, and (unless the gap runs to the disk's end) Recovery
// `gap` bytes after Windows' end.
Disk disk(std::uint64_t windows_size, std::optional<std::uint64_t> gap, std::uint64_t disk_size = 2000 * kGiB,
          std::string style = "GPT") {
    Disk d{0, disk_size, std::move(style), "NVMe", 512, {}};
    d.partitions.push_back({1, kMiB, 100 * kMiB, kEsp, "{e}", std::nullopt});
    d.partitions.push_back({3, 101 * kMiB, windows_size, kBasic, "{w}", "C"});
    if (gap) d.partitions.push_back({4, 101 * kMiB + windows_size + *gap, kGiB, "{r}", "{r}", std::nullopt});
    return d;
}
const Partition& windows(const Disk& d) { return d.partitions[1]; }

TEST(NextStart, NearestFollowingPartitionOrTheDisksEnd) {
    Disk d = disk(500 * kGiB, 7 * kMiB);
    EXPECT_EQ(next_start(d, windows(d).offset, windows(d).size), windows(d).offset + windows(d).size + 7 * kMiB);
    // The last partition ending at the disk's end: the disk size rounded down to a MiB, minus 1 MiB.
    Disk end = disk(500 * kGiB, std::nullopt, 1000204886016ull);
    EXPECT_EQ(next_start(end, windows(end).offset, windows(end).size), 1000204886016ull / kMiB * kMiB - kMiB);
    // Partitions that begin before the end don't count, one that begins right at it does.
    d.partitions.push_back({9, kMiB, kMiB, "", "", std::nullopt});
    d.partitions.push_back({8, windows(d).offset + windows(d).size, kMiB, "", "", std::nullopt});
    EXPECT_EQ(next_start(d, windows(d).offset, windows(d).size), windows(d).offset + windows(d).size);
}

TEST(UxaRange, MaxAndDefault) {
    const std::uint64_t shared = 32 * kGiB;
    const std::uint64_t fixed = 5 * kGiB + 512 * kMiB + shared;
    struct Case {
        std::uint64_t room;  // available - fixed
        std::optional<std::uint64_t> max, def;
    } cases[] = {
        {300 * kGiB, 300 * kGiB, 128 * kGiB},
        {100 * kGiB, 100 * kGiB, 50 * kGiB},
        {41 * kGiB + 512 * kMiB, 41 * kGiB, 40 * kGiB},
        {40 * kGiB, 40 * kGiB, 40 * kGiB},
        {40 * kGiB - kMiB, std::nullopt, std::nullopt},
        {257 * kGiB + 5 * kMiB, 257 * kGiB, 128 * kGiB},
    };
    for (const auto& c : cases) {
        // All of it from shrinking (no gap) ...
        Disk d = disk(900 * kGiB, 0);
        auto r = uxa_range(d, windows(d).offset, windows(d).size, fixed + c.room, shared, kImage);
        ASSERT_EQ(r.has_value(), c.max.has_value()) << c.room;
        if (r) EXPECT_EQ(*r, std::pair(*c.max, *c.def)) << c.room;
        // ... or all from free space after Windows, which may not shrink at all.
        Disk g = disk(900 * kGiB, fixed + c.room);
        r = uxa_range(g, windows(g).offset, windows(g).size, 0, shared, kImage);
        ASSERT_EQ(r.has_value(), c.max.has_value()) << c.room;
        if (r) EXPECT_EQ(r->first, *c.max);
    }
    // Shrinking is bounded by Windows' own size.
    Disk small = disk(10 * kGiB, 0);
    EXPECT_FALSE(uxa_range(small, windows(small).offset, windows(small).size, 500 * kGiB, shared, kImage));
}

TEST(LayOut, RefusalsAndTheirSentences) {
    Disk d = disk(900 * kGiB, 0);
    auto mbr = lay_out(disk(900 * kGiB, 0, 2000 * kGiB, "MBR"), windows(d), 500 * kGiB, 60 * kGiB, kGiB, kImage);
    ASSERT_FALSE(mbr);
    EXPECT_EQ(room_error_text(mbr.error()), "This disk uses the older MBR layout; Uxa needs a GPT disk (UEFI).");

    auto small = lay_out(d, windows(d), 500 * kGiB, 40 * kGiB - 1, kGiB, kImage);
    ASSERT_FALSE(small);
    EXPECT_EQ(room_error_text(small.error()), "Uxa needs at least 40.0 GB.");
    EXPECT_TRUE(lay_out(d, windows(d), 500 * kGiB, 40 * kGiB, kGiB, kImage));

    // Shrinking more than the limit: the available figure is the limit plus the gap.
    Disk g = disk(900 * kGiB, 3 * kGiB);
    auto none = lay_out(g, windows(g), 20 * kGiB, 60 * kGiB, 2 * kGiB, kImage);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, RoomError::Kind::NoRoom);
    EXPECT_EQ(none.error().need, 60 * kGiB + 2 * kGiB + 5 * kGiB + 512 * kMiB);
    EXPECT_EQ(none.error().available, 23 * kGiB);
    EXPECT_EQ(room_error_text(none.error()),
              "Uxa needs 67.5 GB of free space on Windows' drive, and 23.0 GB can be made available.");
    EXPECT_EQ(room_error_text({RoomError::Kind::NoWindowsPartition}),
              "Setup could not find the Windows partition on this disk.");

    // Windows can't shrink to (almost) nothing, whatever the limit.
    Disk tiny = disk(70 * kGiB, 0);
    EXPECT_FALSE(lay_out(tiny, windows(tiny), 1000 * kGiB, 64 * kGiB, kGiB, kImage));
}

TEST(LayOut, FreeSpaceAfterWindowsIsUsedFirst) {
    Disk d = disk(500 * kGiB, 200 * kGiB);
    auto l = lay_out(d, windows(d), 0, 60 * kGiB + 1, 10 * kGiB + 1, kImage);
    ASSERT_TRUE(l);
    const std::uint64_t win_end = 101 * kMiB + 500 * kGiB, end = win_end + 200 * kGiB;
    EXPECT_EQ(l->windows_partition, 3);
    EXPECT_EQ(l->windows_size_before, 500 * kGiB);
    EXPECT_EQ(l->windows_size_after, 500 * kGiB);
    EXPECT_EQ(l->uxa.offset, win_end);
    EXPECT_EQ(l->uxa.size, 60 * kGiB + kMiB);  // rounded up to a MiB
    EXPECT_EQ(l->setup.offset, win_end + 60 * kGiB + kMiB);
    EXPECT_EQ(l->setup.size, 5 * kGiB + 512 * kMiB);
    EXPECT_EQ(l->shared.size, 10 * kGiB + kMiB);
    EXPECT_EQ(l->shared.offset, end - l->shared.size);  // unused room lies before Shared
}

TEST(LayOut, ShrinksWindowsForTheRest) {
    Disk d = disk(500 * kGiB, 2 * kGiB);
    auto l = lay_out(d, windows(d), 100 * kGiB, 60 * kGiB, 4 * kGiB, kImage);
    ASSERT_TRUE(l);
    const std::uint64_t end = 101 * kMiB + 502 * kGiB, need = 60 * kGiB + 4 * kGiB + 5 * kGiB + 512 * kMiB;
    EXPECT_EQ(l->uxa.offset, end - need);
    EXPECT_EQ(l->windows_size_after, end - need - 101 * kMiB);
    EXPECT_EQ(l->windows_size_before - l->windows_size_after, need - 2 * kGiB);
    EXPECT_EQ(l->shared.offset + l->shared.size, end);
    EXPECT_EQ(l->setup.offset + l->setup.size, l->shared.offset);
    // The same plan with a limit one byte short of the shrink fails.
    EXPECT_FALSE(lay_out(d, windows(d), need - 2 * kGiB - 1, 60 * kGiB, 4 * kGiB, kImage));
}

// --- plan_space ---

Survey survey(Disk d, std::uint64_t windows_free) {
    Survey s;
    s.windows_letter = "C";
    s.disk = std::move(d);
    s.windows_free = windows_free;
    return s;
}

Folder measured(std::string id, std::uint64_t bytes, std::uint64_t occupied, std::uint64_t entries, bool shareable) {
    Folder f;
    f.id = std::move(id);
    f.path = "C:\\Users\\Ana\\" + f.id;
    f.bytes = bytes;
    f.occupied = occupied;
    f.entries = entries;
    f.shareable = shareable;
    f.done = true;
    return f;
}

TEST(PlanSpace, BeforeTheSurveyAndWithoutWindows) {
    EXPECT_EQ(plan_space(std::nullopt, {}, {}, kImage, Json::object()),
              (Json{{"type", "plan"}, {"ok", false}, {"message", "Still looking at this PC."}}));
    Survey s = survey(disk(500 * kGiB, 0), 400 * kGiB);
    s.windows_letter = "D";
    EXPECT_EQ(plan_space(s, {}, {}, kImage, Json::object())["message"], "Setup couldn't read the disk.");
    s.disk.reset();
    EXPECT_EQ(plan_space(s, {}, {}, kImage, Json::object())["message"], "Setup couldn't read the disk.");
}

TEST(PlanSpace, SharedSizeFromTheChosenData) {
    Survey s = survey(disk(900 * kGiB, 0), 400 * kGiB);
    // Nothing chosen: 64 MiB of data gives a base of 327 MiB; the default growth room is 32 GiB.
    Json p = plan_space(s, {}, {}, kImage, Json::object());
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["shared"], 32 * kGiB + 327 * kMiB);
    EXPECT_EQ(p["grow"], 32 * kGiB);
    EXPECT_EQ(p["moving"], 0);
    EXPECT_EQ(p["image"], kImage);
    EXPECT_EQ(p["min"], 40 * kGiB);
    // No growth room and little data: exactly 1 GiB.
    EXPECT_EQ(plan_space(s, {}, {}, kImage, {{"shared_grow", 0}})["shared"], kGiB);

    std::vector<Folder> folders = {measured("documents", 10 * kGiB, 10 * kGiB + 40 * kMiB, 5000, true),
                                   measured("pictures", 3 * kGiB, 3 * kGiB, 100, false),
                                   measured("music", 7 * kGiB, 7 * kGiB, 70, true)};
    std::vector<ProfileSize> profiles = {{"edge-default", 100}, {"firefox-x", 300 * kMiB}, {"chrome-y", 9 * kGiB}};
    Json request = {{"folders", Json::parse(R"([{"id":"documents","mode":"share"},{"id":"pictures","mode":"share"},
                                                 {"id":"music","mode":"copy"},{"id":"nope","mode":"share"},{"id":7}])")},
                    {"browsers", Json::parse(R"(["edge-default","firefox-x",5])")},
                    {"shared_grow", 2 * kGiB}};
    p = plan_space(s, folders, profiles, kImage, request);
    std::uint64_t data = 64 * kMiB + (10 * kGiB + 40 * kMiB) + 3 * kGiB + 7 * kGiB + kMiB + 300 * kMiB;
    std::uint64_t entries = 5000 + 100 + 70 + 20000;
    std::uint64_t b = data + 1024 * entries;
    b = b + (b + 256 * kMiB) / 50 + 256 * kMiB;
    b = (b + kMiB - 1) / kMiB * kMiB;
    EXPECT_EQ(p["shared"], b + 2 * kGiB);
    EXPECT_EQ(p["moving"], 10 * kGiB);  // pictures can't be shared, music is copied
    EXPECT_EQ(p["ok"], true);
}

TEST(PlanSpace, RangeLayoutAndWhatWindowsKeeps) {
    // Free space after Windows covers everything: Windows keeps its size.
    Survey roomy = survey(disk(500 * kGiB, 300 * kGiB), 100 * kGiB);
    std::vector<Folder> folders = {measured("documents", 4 * kGiB, 4 * kGiB, 10, true)};
    Json request = {{"folders", Json::parse(R"([{"id":"documents","mode":"share"}])")}, {"uxa_size", 100 * kGiB}};
    Json p = plan_space(roomy, folders, {}, kImage, request);
    ASSERT_EQ(p["ok"], true) << p.dump();
    EXPECT_EQ(p["windows_size_after"], 500 * kGiB);
    EXPECT_EQ(p["layout"]["windows_size_before"], 500 * kGiB);
    EXPECT_EQ(p["windows_free_after"], 100 * kGiB + 4 * kGiB);
    EXPECT_EQ(p["layout"]["uxa"]["size"], 100 * kGiB);

    // Shrinking: Windows keeps its free space less what it gives up.
    Survey s = survey(disk(900 * kGiB, 0), 400 * kGiB);
    p = plan_space(s, {}, {}, kImage, Json::object());
    ASSERT_EQ(p["ok"], true);
    std::uint64_t given = p["layout"]["windows_size_before"].get<std::uint64_t>() - p["windows_size_after"].get<std::uint64_t>();
    EXPECT_EQ(p["windows_free_after"], 400 * kGiB - given);
    EXPECT_EQ(p["default"], 128 * kGiB);
    EXPECT_EQ(p["layout"]["uxa"]["size"], 128 * kGiB);  // no size asked: the default
    // The shrink limit is windows_free - 22 GiB: 378 GiB less Shared and setup.
    // max: 378 - 32.32 (Shared) - 5.5 (setup) = 340.18 GiB; grow_max: Shared without growth room
    // is at least 1 GiB, so 378 - 1 - 5.5 = 371.5, less Uxa's 40 GiB.
    EXPECT_EQ(p["max"], 340 * kGiB);
    EXPECT_EQ(p["grow_max"], 331 * kGiB);
    const std::uint64_t fixed = 32 * kGiB + 327 * kMiB + 5 * kGiB + 512 * kMiB;

    // A larger shrink limit from the page is ignored; a smaller one is used.
    EXPECT_EQ(plan_space(s, {}, {}, kImage, {{"shrink_limit", 800 * kGiB}})["max"], p["max"]);
    Json limited = plan_space(s, {}, {}, kImage, {{"shrink_limit", 100 * kGiB}});
    EXPECT_EQ(limited["max"], (100 * kGiB - fixed) / kGiB * kGiB);
    Json too_little = plan_space(s, {}, {}, kImage, {{"shrink_limit", 60 * kGiB}});
    EXPECT_EQ(too_little["ok"], false);
    EXPECT_EQ(too_little["message"], "Uxa needs 166 GB of free space on Windows' drive, and 60.0 GB can be made available.");
    EXPECT_EQ(too_little["shared"], 32 * kGiB + 327 * kMiB);
    EXPECT_FALSE(too_little.contains("layout"));

    // Values of the wrong type count as absent.
    Json odd = plan_space(s, {}, {}, kImage,
                          {{"uxa_size", "big"}, {"shared_grow", "x"}, {"folders", "all"}, {"shrink_limit", nullptr}});
    EXPECT_EQ(odd, p);
    EXPECT_EQ(plan_space(s, {}, {}, kImage, {{"uxa_size", 40 * kGiB - 1}})["message"], "Uxa needs at least 40.0 GB.");
    EXPECT_EQ(plan_space(s, {}, {}, kImage, {{"uxa_size", -5}})["message"], "Uxa needs at least 40.0 GB.");
    EXPECT_EQ(plan_space(s, {}, {}, kImage, Json::array())["ok"], true);

    Survey mbr = survey(disk(900 * kGiB, 0, 2000 * kGiB, "MBR"), 400 * kGiB);
    EXPECT_EQ(plan_space(mbr, {}, {}, kImage, Json::object())["message"],
              "This disk uses the older MBR layout; Uxa needs a GPT disk (UEFI).");
}

TEST(PlanSpace, LayoutWithoutARange) {
    // Windows ends half a MiB into a MiB; the range counts from the next whole MiB,
    // the layout from Windows' own end, so a 40 GiB Uxa fits though no range exists.
    Disk d{0, 2000 * kGiB, "GPT", "NVMe", 512, {}};
    d.partitions.push_back({3, 100 * kMiB, 700 * kGiB + 512 * kKiB, kBasic, "{w}", "C"});
    d.partitions.push_back({4, 100 * kMiB + 700 * kGiB + kMiB, kGiB, "{r}", "{r}", std::nullopt});
    const std::uint64_t shared = kGiB, fixed = shared + 5 * kGiB + 512 * kMiB;
    Survey s = survey(d, fixed + 40 * kGiB - 256 * kKiB + 22 * kGiB);
    Json p = plan_space(s, {}, {}, kImage, {{"uxa_size", 40 * kGiB}, {"shared_grow", 0}});
    EXPECT_EQ(p["ok"], false);
    EXPECT_EQ(p["message"],
              "There isn't room for Uxa with these folders. Bring fewer, give Shared less room to grow, or free up "
              "space in Windows.");
    EXPECT_EQ(p["grow_max"], 0);
}

TEST(PlanRecords, LayoutRoundTrip) {
    Layout l{3, 10, 5, {5, 1}, {6, 2}, {8, 2}};
    auto back = read_value<Layout>(l.write());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->write(), l.write());
    Json bad = l.write();
    bad["setup"].erase("size");
    EXPECT_NE(read_value<Layout>(bad).error().find("size"), std::string::npos);
}

}  // namespace
}  // namespace uxa
