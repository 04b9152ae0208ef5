// The boundaries of the checks' rules and of format_size, on hand-made surveys.
#include <gtest/gtest.h>

#include "survey/survey.h"

namespace uxa {
namespace {

// Builds surveys by hand from base, a 64 GiB GPT disk with an ESP and a Windows partition on the
// lower-case letter c, and runs judge on them to pin each rule at its edge. format_size and
// minimum_free are tested on their own first, because check titles and the space rule rest on
// them. check throws when judge left a check out, which fails the test.
constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;

TEST(FormatSize, PicksUnitAndPrecision) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "1 MB"},
        {1, "1 MB"},
        {512 * kMiB, "512 MB"},
        {kGiB - 1, "1024 MB"},
        {kGiB, "1.0 GB"},
        {64 * kGiB, "64.0 GB"},
        {static_cast<std::uint64_t>(59.6 * kGiB), "59.6 GB"},
        {100 * kGiB - 1, "100.0 GB"},
        {100 * kGiB, "100 GB"},
        {1000204886016ull, "932 GB"},
        {UINT64_MAX, "17179869184 GB"},
    };
    // Below 1 GiB, sizes are whole MB with 1 MB as the floor, so 0 shows as 1 MB; from 1 GiB there
    // is one decimal, and from 100 GiB whole GB. 100 GiB minus one byte still rounds to 100.0
    // because the unit is picked before rounding.
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(MinimumFree, RoundsTheImageUpToAMebibyte) {
    EXPECT_EQ(minimum_free(5 * kGiB), 68 * kGiB + 512 * kMiB);  // 68.5 GiB
    // One more byte of image rounds up to a whole extra MiB.
    EXPECT_EQ(minimum_free(5 * kGiB + 1), 68 * kGiB + 513 * kMiB);
    // The sum saturates instead of wrapping around.
    EXPECT_EQ(minimum_free(UINT64_MAX), UINT64_MAX);
}

Survey base() {
    Survey s;
    s.windows = "Windows 11 Home 25H2";
    s.uefi = true;
    s.windows_letter = "C";
    s.disk = Disk{0, 64 * kGiB, "GPT", "NVMe", 512,
                  {{1, kMiB, 100 * kMiB, "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}", "{e}", std::nullopt},
                   {2, 101 * kMiB, 60 * kGiB, "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}", "{w}", "c"}}};
    s.media = "Unspecified";
    s.memory = 16 * kGiB;
    return s;
}

const Check& check(const std::vector<Check>& checks, std::string_view id) {
    for (const auto& c : checks)
        if (c.id == id) return c;
    throw std::runtime_error("no check " + std::string(id));
}

TEST(Judge, SpaceIsOkFromTheMinimumOn) {
    Survey s = base();
    s.windows_free = minimum_free(5 * kGiB);
    EXPECT_EQ(check(judge(s, 5 * kGiB), "space").status, "ok");
    s.windows_free -= 1;
    const Check& c = check(judge(s, 5 * kGiB), "space");
    EXPECT_EQ(c.status, "block");
    // One byte short shows as 1 MB, the smallest size format_size writes.
    EXPECT_TRUE(c.detail.ends_with("Free up 1 MB more.")) << c.detail;
}

TEST(Judge, MemoryThresholds) {
    struct Case {
        std::uint64_t bytes;
        const char* status;
        const char* title;
    } cases[] = {
        {static_cast<std::uint64_t>(7.5 * kGiB), "ok", "8 GB memory"},
        {static_cast<std::uint64_t>(7.5 * kGiB) - 1, "warn", "7 GB memory"},
        {static_cast<std::uint64_t>(3.5 * kGiB), "warn", "4 GB memory"},
        {static_cast<std::uint64_t>(3.4 * kGiB), "block", "3.4 GB memory"},
        {0, "block", "0.0 GB memory"},
    };
    // 7.5 GiB is the ok line, and warn titles round to whole GB. The block line lies between 3.4
    // and 3.5 GiB, and block titles keep one decimal.
    for (const auto& c : cases) {
        Survey s = base();
        s.memory = c.bytes;
        const Check& m = check(judge(s, 0), "memory");
        EXPECT_EQ(m.status, c.status) << c.bytes;
        EXPECT_EQ(m.title, c.title) << c.bytes;
    }
    Survey s = base();
    s.cpu = "AMD Ryzen 7 5800H w/ Radeon Graphics";
    // The CPU detail drops the trailing "w/" graphics part.
    EXPECT_EQ(check(judge(s, 0), "memory").detail, "AMD Ryzen 7 5800H");
}

TEST(Judge, DiskTitleAndKind) {
    Survey s = base();  // a whole 64 GiB disk, unspecified media, lower-case letter, upper-case type GUIDs
    EXPECT_EQ(check(judge(s, 0), "disk").title, "64 GB disk");
    EXPECT_EQ(check(judge(s, 0), "disk").detail, "NVMe");
    EXPECT_EQ(check(judge(s, 0), "disk").status, "ok");
    s.media = "HDD";
    s.disk_model = "WDC WD10";
    EXPECT_EQ(check(judge(s, 0), "disk").title, "64 GB hard disk");
    EXPECT_EQ(check(judge(s, 0), "disk").detail, "WDC WD10 \u00b7 NVMe");
    // Without a disk record, the detail falls back to a fixed sentence.
    s.disk.reset();
    EXPECT_EQ(check(judge(s, 0), "disk").detail, "Windows did not describe its disk.");
}

TEST(Judge, BitLockerCountsOnlyProtectedStates) {
    for (std::int64_t v : {0, 1, 2, 3, 4, 5, 6, 7}) {
        Survey s = base();
        s.bitlocker = v;
        auto checks = judge(s, 0);
        bool shown = std::any_of(checks.begin(), checks.end(), [](const Check& c) { return c.id == "bitlocker"; });
        // Only states 1, 3, 5 and 6 add the warning.
        EXPECT_EQ(shown, v == 1 || v == 3 || v == 5 || v == 6) << v;
    }
}

TEST(SurveyRecords, ReadersAreStrict) {
    Survey s = base();
    Json j = s.write();
    EXPECT_TRUE(read_value<Survey>(j));
    Json missing = j;
    missing.erase("power");
    // A missing key is an error that names the field.
    EXPECT_NE(read_value<Survey>(missing).error().find("power"), std::string::npos);
    Json wrong = j;
    wrong["disk"]["partitions"][1]["offset"] = -5;
    // A negative offset is rejected, and the error names the field.
    EXPECT_NE(read_value<Survey>(wrong).error().find("offset"), std::string::npos);
    Json bad_status = judge(s, 0)[0].write();
    bad_status["status"] = "fine";
    // Status is limited to known values, so a check with any other status reads as invalid.
    EXPECT_FALSE(read_value<Check>(bad_status));
}

}  // namespace
}  // namespace uxa
