// Uxa's partitions and the Shared drive on simulated PCs: where Windows puts a
// partition, Shared's letter, a volume Windows starts encrypting, and every
// script and tool of the first four steps made to fail in turn.
#include <gtest/gtest.h>

#include "integration/disk_support.h"
#include "runner/runner.h"
#include "survey/disk.h"
#include "util/text.h"

namespace uxa {
namespace {

using test::SimPc;
using namespace test::disk;

// A second disk whose partitions hold these letters.
void take_letters(const SimPc& pc, const std::string& letters) {
    // Adds disk 1, a 64 GiB USB disk, with one 1 GiB partition per letter. They start at 1 MiB and
    // sit back to back. Disk 0, where Windows and the install live, is left as it was.
    pc.edit([&](Json& p) {
        Json parts = Json::array();
        std::uint64_t offset = kMiB;
        for (char l : letters) {
            // The GUID's last group ends in 10 + (letter - 'A'), written in decimal: 'A' gives 10,
            // 'S' gives 28, 'Z' gives 35. Each capital letter therefore gets its own two-digit
            // suffix, and the group keeps its twelve characters.
            parts.push_back({{"guid", "{9e000000-0000-4000-8000-0000000000" + std::to_string(10 + l - 'A') + "}"},
                             {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                             {"offset", offset}, {"size", kGiB}, {"letter", std::string(1, l)}, {"used", 0}});
            offset += kGiB;
        }
        p["disks"].push_back({{"number", 1}, {"size", 64 * kGiB}, {"style", "GPT"}, {"bus", "USB"}, {"partitions", parts}});
    });
}

// The snapshot is taken by value, so the caller's copy stays as it was. Both snapshots go through
// never_put_back before they are compared, so anything the undo isn't expected to restore is left
// out of the difference.
void expect_back_as_before(test::PcSnapshot before, const SimPc& pc, const std::string& what) {
    auto after = test::snapshot(pc);
    never_put_back(before);
    never_put_back(after);
    // An empty list of differences means the undo restored everything else. `what` names the case
    // in the failure output.
    EXPECT_EQ(test::differences(before, after), std::vector<std::string>{}) << what;
}

TEST(SharedLetter, FirstFreeFromSThenFromD) {
    struct Case {
        std::string taken;
        std::string root;  // the Shared drive the folders would move to; empty: none
    };
    // The letters are tried from S to Z, then from D upward. For example, with S and T taken the
    // pick is U; with S to Z taken it is D; with S to Z and D to Q taken it is R. Taking R as well
    // leaves no letter in either range.
    const Case cases[] = {{"", "S:\\"}, {"ST", "U:\\"}, {"STUVWXYZ", "D:\\"}, {"STUVWXYZDEFGHIJKLMNOPQ", "R:\\"},
                          {"STUVWXYZDEFGHIJKLMNOPQR", ""}};
    for (const auto& c : cases) {
        SimPc pc;
        take_letters(pc, c.taken);
        auto before = test::snapshot(pc);
        // out.root is the Shared drive's root as the run reached the move. It is empty when no
        // Shared drive was made.
        auto out = install_until_move(pc, install_order(pc));
        EXPECT_EQ(out.root, c.root) << c.taken;
        if (c.root.empty()) {
            EXPECT_EQ(out.last["message"], "There's no free drive letter for the Shared drive.");
            EXPECT_EQ(out.last["undone"], true);
        }
        // Every case, including those that found a letter, must end with the PC as it was before.
        expect_back_as_before(before, pc, c.taken);
    }
}

// Windows may start encrypting a new NTFS volume by itself; Shared must stay plain.
TEST(SharedDrive, AnEncryptionWindowsStartedIsStopped) {
    SimPc pc;
    pc.edit([](Json& p) { p["faults"]["auto_encrypt"] = true; });
    auto out = install_until_move(pc, install_order(pc));
    ASSERT_EQ(out.root, "S:\\");
    // at_move is the simulated PC as it stood at the move step. There, S must read as plain
    // despite the auto_encrypt fault.
    EXPECT_EQ(out.at_move["bitlocker"]["S"]["status"], "FullyDecrypted");
    // The stand-in decrypts whatever it is sent; the program must be the one asking, and only for a volume that isn't plain.
    auto sent = texts_sent(pc, "format_shared");
    // Exactly one format_shared script may be sent. It must test the BitLocker status itself and
    // call Disable-BitLocker only when the volume isn't already FullyDecrypted.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("if ($s -and $s -ne 'FullyDecrypted') { Disable-BitLocker -MountPoint 'S:' | Out-Null }"),
              std::string::npos)
        << sent[0];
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
        // merge_patch merges the case's faults into any faults already set, instead of replacing
        // them.
        pc.edit([&](Json& p) { p["faults"].merge_patch(c.faults); });
        auto before = test::snapshot(pc);
        auto out = install_until_move(pc, install_order(pc));
        // An empty message marks a failure the run ignores, such as attrib.exe failing to hide
        // .uxa-setup. That run reaches the move with Shared on S and then ends as cancelled.
        if (c.message.empty()) {
            EXPECT_EQ(out.root, "S:\\") << c.what;
            EXPECT_EQ(out.last["type"], "cancelled") << c.what;
        } else {
            EXPECT_EQ(out.last["type"], "failed") << c.what;
            EXPECT_EQ(out.last["message"], c.message) << c.what;
        }
        // Both ignored and fatal failures must end with undone set.
        EXPECT_EQ(out.last["undone"], true) << c.what;
        expect_back_as_before(before, pc, c.what);
    }
}

// Read_disk's answer without Windows' partition, as if it vanished after the measure.
std::string disk_without_windows() {
    // Runs the real read_disk script for disk 0 against the simulated PC. If it fails, the EXPECT
    // reports why, and value_or("{}") turns the answer into an empty object instead of throwing.
    auto text = run_powershell(read_disk_script(0));
    EXPECT_TRUE(text) << text.error();
    Json disk = parse_json(text.value_or("{}")).value_or(Json::object());
    // Recurses into every member of an object first. Then, in any "partitions" array it finds, it
    // keeps only the entries whose guid is not Windows' GUID, compared case-insensitively. Arrays
    // are not descended into, because drop acts only on objects.
    std::function<void(Json&)> drop = [&](Json& j) {
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) drop(it.value());
            if (j.contains("partitions") && j["partitions"].is_array()) {
                Json kept = Json::array();
                for (const auto& p : j["partitions"])
                    if (!(p.is_object() && p.contains("guid") && iequals_ascii(p["guid"].get<std::string>(), kWindowsGuid)))
                        kept.push_back(p);
                j["partitions"] = kept;
            }
        }
    };
    drop(disk);
    // Returns compact text, fit to be stored as a canned script answer.
    return dump_compact(disk);
}

// The sentences of the room, partitions and image steps that only an odd
// Windows brings out, each ending the run with a complete undo.
TEST(DiskFaults, WhatOnlyAnOddWindowsSays) {
    struct Case {
        const char* what;
        std::string preset;
        std::function<void(SimPc&, Plan&)> setup;
        std::string message;
    };
    const std::string denied = "Access is denied.";
    // Builds a setup callback that writes value under faults[key]. The key pointer and the value
    // are captured by copy, so the callback outlives this lambda.
    auto fault = [](const char* key, Json value) {
        return [key, value](SimPc& pc, Plan&) { pc.edit([&](Json& p) { p["faults"][key] = value; }); };
    };
    const Case cases[] = {
        {"Windows' partition vanishes", "roomy-laptop",
         [](SimPc& pc, Plan&) {
             // The answer is computed from the PC before any fault is set. It is then stored as
             // the canned reply for every later read_disk script.
             std::string answer = disk_without_windows();
             pc.edit([&](Json& p) { p["faults"]["answer"]["ps:read_disk"] = answer; });
         },
         "Windows' partition vanished."},
        {"Windows' letter is on another disk", "roomy-laptop",
         [](SimPc& pc, Plan& o) {
             // Windows' letter T now sits on disk 1 while the plan still installs on disk 0. The
             // run must refuse this mismatch.
             take_letters(pc, "T");
             o.windows_letter = "T";
         },
         "Setup installs Uxa on the disk Windows runs from."},
        {"a test run on Windows' own disk", "roomy-laptop", [](SimPc&, Plan& o) { o.test_disk = 0; },
         "A test run must use a disk other than the one Windows runs from."},
        {"Windows shrinks less than asked", "roomy-laptop",
         fault("answer", {{"ps:shrink", dump_compact(Json{{"number", 3}, {"guid", kWindowsGuid}, {"offset", 290455552ull},
                                                          {"size", 998838206464ull}, {"access_paths", Json::array()}})}}),
         "Windows didn't shrink as far as planned."},
        {"restore points can't be removed", "restore-points-in-the-way",
         fault("fail", {{"ps:remove_restore_points", denied}}), "Couldn't remove Windows' restore points: Access is denied."},
        {"the page file can't be turned off", "pagefile-in-the-way", fault("fail", {{"ps:read_paging", denied}}),
         "Couldn't turn off Windows' page file: Access is denied."},
        {"Shared can't be written to", "roomy-laptop", fault("fail", {{"create .uxa-setup", "The media is write protected."}}),
         "Couldn't write to the Shared drive: S:\\.uxa-setup: The media is write protected."},
        {"the setup partition has no volume", "roomy-laptop", fault("answer", {{"ps:partition_record", "null"}}),
         "The setup partition has no volume to write to."},
        {"the read-back comes up short", "roomy-laptop", fault("fail", {{"volume_read_short", "short"}}),
         "Reading the setup partition back stopped short."},
    };
    for (const auto& c : cases) {
        // Each case picks a preset. The plan is built before setup so the setup callback can edit
        // it as well as the PC.
        SimPc pc(c.preset);
        Plan order = install_order(pc);
        c.setup(pc, order);
        // The snapshot is taken after setup, so the fault or the extra disk the case added is part
        // of "before".
        auto before = test::snapshot(pc);
        auto out = install_until_move(pc, order);
        EXPECT_EQ(out.last["type"], "failed") << c.what;
        std::string message = out.last.value("message", "");
        // The message must start with the expected text. It must match exactly unless the expected
        // text ends with a space, in which case it is only a prefix.
        EXPECT_TRUE(message.starts_with(c.message) && (c.message.ends_with(' ') || message == c.message))
            << c.what << ": " << message;
        EXPECT_EQ(out.last["undone"], true) << c.what;
        expect_back_as_before(before, pc, c.what);
    }
}

}  // namespace
}  // namespace uxa
