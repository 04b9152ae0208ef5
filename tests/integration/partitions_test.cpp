// Uxa's partitions and the Shared drive on simulated PCs: where Windows puts a
// partition, Shared's letter, a volume Windows starts encrypting, and every
// script and tool of the first four steps made to fail in turn.
#include <gtest/gtest.h>

#include "integration/disk_support.h"

namespace uxa {
namespace {

using test::SimPc;
using namespace test::disk;

// A second disk whose partitions hold these letters.
void take_letters(const SimPc& pc, const std::string& letters) {
    pc.edit([&](Json& p) {
        Json parts = Json::array();
        std::uint64_t offset = kMiB;
        for (char l : letters) {
            parts.push_back({{"guid", "{9e000000-0000-4000-8000-0000000000" + std::to_string(10 + l - 'A') + "}"},
                             {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                             {"offset", offset}, {"size", kGiB}, {"letter", std::string(1, l)}, {"used", 0}});
            offset += kGiB;
        }
        p["disks"].push_back({{"number", 1}, {"size", 64 * kGiB}, {"style", "GPT"}, {"bus", "USB"}, {"partitions", parts}});
    });
}

void expect_back_as_before(test::PcSnapshot before, const SimPc& pc, const std::string& what) {
    auto after = test::snapshot(pc);
    never_put_back(before);
    never_put_back(after);
    EXPECT_EQ(test::differences(before, after), std::vector<std::string>{}) << what;
}

TEST(SharedLetter, FirstFreeFromSThenFromD) {
    struct Case {
        std::string taken;
        std::string root;  // the Shared drive the folders would move to; empty: none
    };
    const Case cases[] = {{"", "S:\\"}, {"ST", "U:\\"}, {"STUVWXYZ", "D:\\"}, {"STUVWXYZDEFGHIJKLMNOPQ", "R:\\"},
                          {"STUVWXYZDEFGHIJKLMNOPQR", ""}};
    for (const auto& c : cases) {
        SimPc pc;
        take_letters(pc, c.taken);
        auto before = test::snapshot(pc);
        auto out = install_until_move(pc, install_order(pc));
        EXPECT_EQ(out.root, c.root) << c.taken;
        if (c.root.empty()) {
            EXPECT_EQ(out.last["message"], "There's no free drive letter for the Shared drive.");
            EXPECT_EQ(out.last["undone"], true);
        }
        expect_back_as_before(before, pc, c.taken);
    }
}

// Windows may start encrypting a new NTFS volume by itself; Shared must stay plain.
TEST(SharedDrive, AnEncryptionWindowsStartedIsStopped) {
    SimPc pc;
    pc.edit([](Json& p) { p["faults"]["auto_encrypt"] = true; });
    auto out = install_until_move(pc, install_order(pc));
    ASSERT_EQ(out.root, "S:\\");
    EXPECT_EQ(out.at_move["bitlocker"]["S"]["status"], "FullyDecrypted");
}

// Each failure the first four steps can meet ends in its sentence and a complete
// undo; the failures that don't matter (the hidden mark) leave the run going.
TEST(DiskFaults, EachFailureEndsInItsSentenceAndACompleteUndo) {
    struct Case {
        const char* what;
        Json faults;
        std::string message;  // empty: the run goes on to the move
    };
    const std::string denied = "Access is denied.";
    const Case cases[] = {
        {"measuring", {{"fail", {{"ps:measure", denied}}}}, "Setup couldn't measure Windows' drive (Access is denied.)."},
        {"shrinking", {{"fail", {{"ps:shrink", "Size Not Supported"}}}},
         "Windows couldn't shrink its partition (Size Not Supported)."},
        {"a partition 1 MiB off", {{"partition_shift", kMiB}},
         "Windows placed a new partition somewhere other than planned."},
        {"creating a partition", {{"fail", {{"ps:new_partition", "Not enough available capacity."}}}},
         "Windows couldn't create a partition for Uxa (Not enough available capacity.)."},
        {"turning off its default letter", {{"fail", {{"ps:no_default_letter", denied}}}},
         "Windows couldn't create a partition for Uxa (Access is denied.)."},
        {"formatting Shared", {{"fail", {{"ps:format_shared", "The format failed."}}}},
         "Couldn't prepare the Shared drive: The format failed."},
        {"opening the setup partition", {{"fail", {{"volume_open", denied}}}},
         "Couldn't open the setup partition (Access is denied.)."},
        {"writing the setup partition", {{"fail", {{"volume_write", "The device is not ready."}}}},
         "Writing the setup partition failed (The device is not ready.)."},
        {"marking .uxa-setup hidden", {{"fail", {{"attrib.exe", denied}}}}, ""},
    };
    for (const auto& c : cases) {
        SimPc pc;
        pc.edit([&](Json& p) { p["faults"].merge_patch(c.faults); });
        auto before = test::snapshot(pc);
        auto out = install_until_move(pc, install_order(pc));
        if (c.message.empty()) {
            EXPECT_EQ(out.root, "S:\\") << c.what;
            EXPECT_EQ(out.last["type"], "cancelled") << c.what;
        } else {
            EXPECT_EQ(out.last["type"], "failed") << c.what;
            EXPECT_EQ(out.last["message"], c.message) << c.what;
        }
        EXPECT_EQ(out.last["undone"], true) << c.what;
        expect_back_as_before(before, pc, c.what);
    }
}

}  // namespace
}  // namespace uxa
