// The disk records, read_disk through the runner and the stand-in PowerShell,
// and the two partition lookups.
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "survey/disk.h"

namespace uxa {
namespace {

Partition part(std::string type, std::optional<std::string> letter) {
    return {1, 0, 0, std::move(type), "{g}", std::move(letter)};
}

TEST(DiskLookups, WindowsPartitionAndEsp) {
    // The type constants include their braces; the cases below show that a match needs the braces,
    // the exact length, and a drive letter equal to the one asked for, ignoring case.
    const std::string basic(kBasicDataType), esp(kEspType);
    std::string upper_basic = basic;
    for (auto& c : upper_basic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        Partition p;
        bool windows;
    } cases[] = {
        {part(basic, "C"), true},
        {part(upper_basic, "c"), true},
        {part(basic.substr(1, 36), "C"), false},  // without braces
        {part(basic + " ", "C"), false},
        {part(basic, std::nullopt), false},
        {part(basic, "D"), false},
        {part("", "C"), false},  // MBR
        {part(esp, "C"), false},
    };
    for (const auto& c : cases) {
        // Each case is wrapped in a one-partition GPT disk, so only the partition decides the
        // result.
        Disk d{0, 0, "GPT", "NVMe", 512, {c.p}};
        EXPECT_EQ(find_windows_partition(d, "C").has_value(), c.windows) << c.p.gpt_type << " " << c.p.drive_letter.value_or("-");
    }
    EXPECT_FALSE(find_windows_partition(std::nullopt, "C"));
    // A missing disk and a disk with no partitions both yield no partition.
    EXPECT_FALSE(find_windows_partition(Disk{}, "C"));

    std::vector<Partition> two_esps = {part(basic, "C"), part(esp, std::nullopt), part(esp, std::nullopt)};
    // find_esp returns the first ESP in list order, here the one numbered 7.
    two_esps[1].number = 7;
    ASSERT_TRUE(find_esp(two_esps));
    EXPECT_EQ(find_esp(two_esps)->number, 7);
    EXPECT_FALSE(find_esp({part("", std::nullopt)}));
}

TEST(ReadDisk, ThroughTheStandInPowerShell) {
    test::SimPc pc;
    auto disk = read_disk(0);
    ASSERT_TRUE(disk) << disk.error();
    EXPECT_EQ(disk->partition_style, "GPT");
    EXPECT_EQ(disk->bus_type, "NVMe");
    EXPECT_EQ(disk->partitions.size(), 4u);
    EXPECT_TRUE(find_windows_partition(*disk, "C"));
    EXPECT_TRUE(find_esp(disk->partitions));

    // One partition still reads as a list; an MBR disk has no types or GUIDs.
    pc.edit([](Json& j) {
        Json second = j["disks"][0];
        second["number"] = 3;
        second["style"] = "MBR";
        // Keeping a single partition checks that one entry still reads as a list.
        second["partitions"] = Json::array({second["partitions"][2]});
        j["disks"].push_back(second);
    });
    disk = read_disk(3);
    ASSERT_TRUE(disk) << disk.error();
    ASSERT_EQ(disk->partitions.size(), 1u);
    EXPECT_EQ(disk->partitions[0].gpt_type, "");
    EXPECT_EQ(disk->partitions[0].guid, "");
    EXPECT_FALSE(find_windows_partition(*disk, "C"));

    // A new disk without partitions (as a test disk starts) is an empty list, not a failure.
    pc.edit([](Json& j) {
        Json empty = j["disks"][0];
        empty["number"] = 4;
        empty["partitions"] = Json::array();
        j["disks"].push_back(empty);
    });
    disk = read_disk(4);
    ASSERT_TRUE(disk) << disk.error();
    EXPECT_TRUE(disk->partitions.empty());

    auto missing = read_disk(9);
    ASSERT_FALSE(missing);
    // The error carries the underlying lookup message for the missing disk number.
    EXPECT_NE(missing.error().find("'Number' equal to '9'"), std::string::npos) << missing.error();

    // The answer fault replaces the script output with JSON that is not a whole disk record.
    pc.edit([](Json& j) { j["faults"]["answer"]["ps:read_disk"] = "{\"number\":0}"; });
    auto unreadable = read_disk(0);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("Unexpected answer from Windows (")) << unreadable.error();
}

TEST(DiskRecords, RoundTripAndStrictness) {
    PartInfo info{4, "{g}", 1, 2, {"C:\\", "\\\\?\\Volume{g}\\"}};
    auto back = read_value<PartInfo>(info.write());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->access_paths, info.access_paths);
    // drive_letter is optional in the struct, but its key must still be present.
    auto bad = read_record<Partition>(R"({"number":1,"offset":0,"size":0,"gpt_type":"","guid":""})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("drive_letter"), std::string::npos);
    // A duplicate key makes the whole record unreadable.
    EXPECT_FALSE(read_record<Disk>(R"({"number":1,"number":2})"));
    // The PowerShell field list filters out empty access paths before they reach the record.
    EXPECT_NE(std::string(partinfo_fields).find("access_paths=@($p.AccessPaths | Where-Object { $_ })"),
              std::string::npos);
}

}  // namespace
}  // namespace uxa
