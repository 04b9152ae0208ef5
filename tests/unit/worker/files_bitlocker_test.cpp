// The files and bitlocker steps, in-process on simulated PCs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ipc/events.h"
#include "os/files.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/steps.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// The folder every copy test fills and lists; it lies under the account C:\Users\Ana, which the
// refusal cases measure paths against.
const std::string kDocs = "C:\\Users\\Ana\\Documents";

// One simulated PC per scenario, with a run context pointed at its state folder, Windows on C and
// Shared on S.
struct StepRun {
    test::SimPc pc;
    RunContext ctx;
    StepRun() {
        // Makes the Shared drive's root exist on the host, so the files step has somewhere to
        // create .uxa-setup.
        fs::create_directories(pc.host("S:\\"));
        ctx.state_dir = pc.state_dir();
        ctx.order.state_dir = ctx.state_dir;
        ctx.order.windows_letter = "C";
        // Opens the run's event log in the state folder; events() below reads that same
        // worker.jsonl back.
        ctx.events = ipc::open_events(ctx.state_dir).value();
        ctx.journal.shared_letter = "S";
    }
    // Reads the run's worker.jsonl line by line and keeps the lines that parse as JSON and have
    // the given type; a line that doesn't parse is passed over.
    std::vector<Json> events(const std::string& type) const {
        std::ifstream f(pc.host(ctx.state_dir + "\\worker.jsonl"));
        std::vector<Json> out;
        for (std::string line; std::getline(f, line);)
            if (auto e = parse_json(line); e && (*e)["type"] == type) out.push_back(*e);
        return out;
    }
};

TEST(FilesStep, CopiesWhatBelongsAndLeavesTheRest) {
    StepRun r;
    r.pc.empty_folder(kDocs);
    r.pc.put_file(kDocs + "\\a.txt", "hello");
    r.pc.put_file(kDocs + "\\sub\\deeper\\b.bin", std::string(3000, 'b'));
    // None of these four names may reach the copy, including the one in a subfolder and the one
    // written in capitals.
    for (const char* skip : {"Thumbs.db", "DESKTOP.INI", "sub\\.DS_Store", "~$report.docx"}) r.pc.put_file(kDocs + "\\" + skip, "x");
    r.pc.put_file("C:\\Elsewhere\\big.bin", std::string(5000, 'e'));
    // A folder link and a file link inside Documents both lead to C:\Elsewhere; neither shows up
    // in the copy, and big.bin's 5000 bytes aren't counted.
    ASSERT_EQ(::symlink(r.pc.host("C:\\Elsewhere").c_str(), r.pc.host(kDocs + "\\junction").c_str()), 0);
    ASSERT_EQ(::symlink(r.pc.host("C:\\Elsewhere\\big.bin").c_str(), r.pc.host(kDocs + "\\link.bin").c_str()), 0);
    r.pc.put_file(kDocs + "\\cloud.docx", "placeholder");
    // Attribute records for cloud.docx, which is on disk, and for sub\offline.dat, which exists
    // only as a record; neither appears in the copied list.
    r.pc.edit([](Json& j) {
        j["file_attributes"]["C:\\Users\\Ana\\Documents\\cloud.docx"] = {{"attributes", 0x400020}, {"reparse_tag", 0x9000001Au}};
        j["file_attributes"]["C:\\Users\\Ana\\Documents\\sub\\offline.dat"] = {{"attributes", 0x1020}, {"size", 100}};
    });
    // Only the "copy" folder is taken; the "share" one leaves no entry in ctx.copied, which is why
    // its size is 1.
    r.ctx.order.folders = {{"documents", "Documents", kDocs, "copy", 3005, 8192, 4},
                           {"music", "Music", "C:\\Users\\Ana\\Music", "share", 1, 1, 1}};
    ASSERT_EQ(copy_files(r.ctx).value(), StepState::done);

    // Each copied folder lands under .uxa-setup\files\<id> on Shared.
    std::string dest = r.pc.host("S:\\.uxa-setup\\files\\documents");
    std::vector<std::string> copied;
    // Lists only files, as paths relative to the destination; they come out with '/' because the
    // simulated drives are host folders.
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) copied.push_back(fs::relative(it->path(), dest).string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"a.txt", "sub/deeper/b.bin"}));
    std::ifstream b(dest + "/sub/deeper/b.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), std::string(3000, 'b'));

    ASSERT_EQ(r.ctx.copied.size(), 1u);
    // Two files and 3005 bytes: the 5 of a.txt plus the 3000 of b.bin.
    EXPECT_EQ(r.ctx.copied[0], (Brought{"documents", "Documents", kDocs, "copy", ".uxa-setup/files/documents", 2, 3005, 2, 0}));
    auto progress = r.events("progress");
    ASSERT_FALSE(progress.empty());
    // The last progress event reaches the whole total, 3005 of 3005.
    EXPECT_EQ(progress.back()["done"], 3005);
    EXPECT_EQ(progress.back()["total"], 3005);
}

TEST(FilesStep, NothingToCopyCancelAndFailures) {
    {
        StepRun r;
        // With no folder marked "copy", the step finishes without creating anything on Shared.
        r.ctx.order.folders = {{"music", "Music", "C:\\Users\\Ana\\Music", "share", 1, 1, 1}};
        EXPECT_EQ(copy_files(r.ctx).value(), StepState::done);
        EXPECT_FALSE(fs::exists(r.pc.host("S:\\.uxa-setup")));
    }
    {
        StepRun r;
        r.ctx.order.folders = {{"documents", "Documents", kDocs, "copy", 1, 1, 1}};
        // The cancel file exists before the step starts, so the step stops with kCancelled.
        ASSERT_TRUE(os::create_empty(ipc::cancel_path(r.ctx.state_dir)));
        EXPECT_EQ(copy_files(r.ctx).error(), kCancelled);
        // Comparing against the end iterator needs the destination folder to exist (the
        // constructor throws otherwise), so the step has made the folder but copied nothing into
        // it.
        EXPECT_EQ(fs::directory_iterator(r.pc.host("S:\\.uxa-setup\\files\\documents")), fs::directory_iterator());
    }
    {
        // An id that would name a path elsewhere on Shared is refused.
        StepRun r;
        r.ctx.order.folders = {{"..\\..\\Windows", "Documents", kDocs, "copy", 1, 1, 1}};
        EXPECT_FALSE(copy_files(r.ctx));
        EXPECT_FALSE(fs::exists(r.pc.host("S:\\.uxa-setup\\files")));
    }
    {
        // A file that can't be read is counted, not fatal.
        StepRun r;
        r.pc.empty_folder(kDocs);
        r.pc.put_file(kDocs + "\\locked.txt", "secret");
        // Removing every permission makes the file unreadable for a normal user.
        fs::permissions(r.pc.host(kDocs + "\\locked.txt"), fs::perms::none);
        r.ctx.order.folders = {{"documents", "Documents", kDocs, "copy", 6, 1, 1}};
        ASSERT_TRUE(copy_files(r.ctx));
        // Root reads the file in spite of its permissions, so the count is checked only for other
        // users.
        if (::geteuid() != 0) EXPECT_EQ(r.ctx.copied.at(0).unreadable, 1u);
    }
    {
        // A subfolder whose copy can't be made (a file holds its name on
        // Shared): its files, those of its own subfolders too, count as unreadable.
        StepRun r;
        r.pc.empty_folder(kDocs);
        r.pc.put_file(kDocs + "\\a.txt", "a");
        r.pc.put_file(kDocs + "\\sub\\b.txt", "b");
        r.pc.put_file(kDocs + "\\sub\\deeper\\c.txt", "c");
        // A plain file takes the name of the subfolder copy on Shared, so the copy of sub can't be
        // made.
        r.pc.put_file("S:\\.uxa-setup\\files\\documents\\sub", "in the way");
        r.ctx.order.folders = {{"documents", "Documents", kDocs, "copy", 3, 1, 3}};
        ASSERT_TRUE(copy_files(r.ctx));
        // Only a.txt is copied; b.txt and deeper\c.txt both count as unreadable.
        EXPECT_EQ(r.ctx.copied.at(0).files, 1u);
        EXPECT_EQ(r.ctx.copied.at(0).unreadable, 2u);
        // The file that was in the way is left with its own bytes.
        EXPECT_EQ(test::read_bytes(r.pc.host("S:\\.uxa-setup\\files\\documents\\sub")), "in the way");
    }
}

// An elevated run reads what the person can't: only the person's own folders
// are copied, and none reached through a link.
TEST(FilesStep, FoldersOutsideThePersonsOwnAreRefusedWithNothingCopied) {
    // Each case names the path the order asks for, a plant step that runs before the copy, and the
    // reason that must end the error sentence.
    struct Case {
        const char* what;
        std::string path;
        std::function<void(StepRun&)> plant;
        std::string why;
    } cases[] = {
        {"a folder of Windows'", "C:\\Windows\\System32\\config", [](StepRun&) {},
         "it isn't in your user folder C:\\Users\\Ana."},
        {"a path that climbs out", "C:\\Users\\Ana\\..\\Bo\\Documents", [](StepRun&) {},
         "it isn't in your user folder C:\\Users\\Ana."},
        {"another account's profile", "C:\\Users\\Ana2\\Documents", [](StepRun&) {},
         "it isn't in your user folder C:\\Users\\Ana."},
        {"a junction in the profile", kDocs,
         [](StepRun& r) {
             // Documents itself becomes a directory link into the system config folder.
             fs::remove_all(r.pc.host(kDocs));
             fs::create_directory_symlink(r.pc.host("C:\\Windows\\System32\\config"), r.pc.host(kDocs));
         },
         "C:\\Users\\Ana\\Documents is a link to another folder."},
        {"a junction above it", "C:\\Users\\Ana\\Linked\\config",
         [](StepRun& r) { fs::create_directory_symlink(r.pc.host("C:\\Windows\\System32"), r.pc.host("C:\\Users\\Ana\\Linked")); },
         "C:\\Users\\Ana\\Linked is a link to another folder."},
    };
    for (const auto& c : cases) {
        StepRun r;
        // The secret file exists in every case, so a copy that followed a link would carry it.
        r.pc.put_file("C:\\Windows\\System32\\config\\SAM", "secret");
        c.plant(r);
        r.ctx.order.folders = {{"documents", "Documents", c.path, "copy", 6, 1, 1}};
        auto result = copy_files(r.ctx);
        ASSERT_FALSE(result) << c.what;
        // The refusal sentence is "Setup won't copy <path>: <reason>".
        EXPECT_EQ(result.error(), "Setup won't copy " + c.path + ": " + c.why) << c.what;
        EXPECT_FALSE(fs::exists(r.pc.host("S:\\.uxa-setup\\files"))) << c.what;
    }
}

TEST(BitLockerStep, SuspendsOnlyWhenOn) {
    // Each case sets the drive's reported state and the run's test flag, then expects a step
    // result and whether the journal records a suspend.
    struct Case {
        const char* name;
        Json bitlocker;
        bool test;
        StepState state;
        bool suspended;
    } cases[] = {
        {"a test run never asks", {{"C:", {{"protection", 1}}}}, true, StepState::skipped, false},
        {"protection off", {{"C:", {{"protection", 0}}}}, false, StepState::skipped, false},
        {"no BitLocker", Json::object(), false, StepState::skipped, false},
        {"protection on", {{"C:", {{"protection", 1}}}}, false, StepState::done, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun r;
        // The test run's drive answers "On" as any other would: only the run's
        // own check keeps protection as it is.
        r.pc.edit([&](Json& j) { j["bitlocker"] = c.bitlocker; });
        // A test run skips the step even while the simulated drive reports protection on.
        r.ctx.journal.test = c.test;
        EXPECT_EQ(pause_bitlocker(r.ctx).value(), c.state);
        // A journal that can't be loaded counts as a default Journal.
        EXPECT_EQ(load_journal(r.ctx.state_dir).value_or(Journal{}).bitlocker_suspended, c.suspended);
        // After a suspend the simulated drive shows protection off and a reboot count of 2; in
        // every other case its record is unchanged.
        const Json after = c.suspended ? Json{{"C:", {{"protection", 0}, {"reboot_count", 2}}}} : c.bitlocker;
        EXPECT_EQ(r.pc.load()["bitlocker"], after);
    }
    StepRun r;
    r.pc.edit([](Json& j) {
        j["bitlocker"] = {{"C:", {{"protection", 1}}}};
        // An injected failure of the suspend command; its message has to appear in the step's
        // error.
        j["faults"]["fail"]["ps:bitlocker_suspend"] = "The device is locked.";
    });
    auto failed = pause_bitlocker(r.ctx);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("The device is locked."), std::string::npos);
    // Journaled before suspending, so the undo resumes whatever happened.
    EXPECT_TRUE(load_journal(r.ctx.state_dir)->bitlocker_suspended);
}

}  // namespace
}  // namespace uxa
