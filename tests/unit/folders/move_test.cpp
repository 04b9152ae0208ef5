// The known-folder move and back on simulated PCs, whose known-folder
// manager moves the files on the simulated drives and can be told to fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "folders/folder_move.h"
#include "folders/folder_mover.h"
#include "folders/test_switches.h"
#include "os/known_folders.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "survey/folders.h"
#include "survey/test_folder_home.h"
#include "util/text.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// Documents' path on the simulated PC; the failure rows read and write only this folder, and the
// other tests compare it with the known-folder path after a move or a move back.
const std::string kDocs = "C:\\Users\\Ana\\Documents";
const std::string kDocsGuid = "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";

// Sorts what a move reports by kind: "moving" lines go to moving and every other kind to notes.
// The sink captures this, so a Reports must outlive any call that is given its sink.
struct Reports {
    std::vector<std::string> moving, notes;
    MoveProgress sink() {
        return [this](MoveReport kind, std::string_view text) {
            (kind == MoveReport::moving ? moving : notes).emplace_back(text);
        };
    }
};

struct SharedPc : test::SimPc {
    SharedPc() { fs::create_directories(host("S:\\")); }
};

TEST(MoveFolders, EveryFailureRowOnASimulatedPc) {
    struct Case {
        const char* name;
        std::string id;
        Json faults;  // merged into pc.json
        std::string stayed;  // empty: it moves
        std::string note;
        bool test = false;
    } cases[] = {
        {"unknown id", "Documents", Json::object(), "Setup doesn't know this folder."},
        {"no path", "documents", {{"known_folders", {{"Documents", ""}}}}, "Windows didn't say where it is."},
        {"no path after the move", "documents", {{"faults", {{"redirect", {{"Documents", {{"no_path", true}}}}}}}},
         "Windows didn't say where it is."},
        {"kept elsewhere", "documents",
         {{"faults", {{"redirect", {{"Documents", {{"kept_at", "C:\\Users\\Ana\\OneDrive\\Documents"}}}}}}}},
         "Windows kept it at C:\\Users\\Ana\\OneDrive\\Documents."},
        {"redirect fails before switching", "documents",
         {{"faults", {{"redirect", {{"Documents", {{"error", " Access is denied.\r\n"}, {"code", 0x80070005u}}}}}}}},
         "Access is denied. (0x80070005)"},
        {"redirect fails after switching", "documents",
         {{"faults", {{"redirect", {{"Documents", {{"error", "Unspecified error"}, {"switched", true}}}}}}}}, "",
         "Documents moved with a problem: Unspecified error (0x80004005)"},
        {"part of the files stay", "documents", {{"faults", {{"redirect", {{"Documents", {{"left", 1}}}}}}}}, "",
         "Documents moved, but 1 of its files stayed in C:\\Users\\Ana\\Documents"},
        {"no folder manager", "documents", {{"faults", {{"fail", {{"KnownFolderManager", "Class not registered"}}}}}},
         "Windows' folder manager isn't available (Class not registered)"},
        {"registering the test folder fails", "music", {{"faults", {{"fail", {{"RegisterFolder", "Access is denied."}}}}}},
         "registering the test folder: Access is denied. (0x80004005)", "", true},
    };
    // Each case gets a fresh PC, so one case's faults never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPc pc;
        // Faults are merged over pc.json, so a case only names the keys it changes.
        pc.edit([&](Json& j) { j.merge_patch(c.faults); });
        // Counted before the move; the "left" check compares against this.
        FolderCount before = count_folder(kDocs);
        Reports r;
        Outcome o = move_known_folders({{c.id, "Documents"}}, "S:\\", c.test, r.sink());
        // A row that stays must move nothing and report one pair of the id and its reason; its
        // files are not checked.
        if (!c.stayed.empty()) {
            EXPECT_TRUE(o.moved.empty());
            ASSERT_EQ(o.stayed.size(), 1u);
            EXPECT_EQ(o.stayed[0], std::make_pair(c.id, c.stayed));
            continue;
        }
        ASSERT_EQ(o.moved.size(), 1u);
        EXPECT_TRUE(o.stayed.empty());
        FolderCount after = count_folder("S:\\Documents");
        // The counts in Moved are those found at the new place, so a partial move reports only
        // what arrived.
        EXPECT_EQ(o.moved[0], (Moved{"documents", kDocs, "S:\\Documents", after.files, after.bytes}));
        EXPECT_EQ(os::known_folder_path(kDocsGuid), "S:\\Documents");
        EXPECT_EQ(r.notes, std::vector<std::string>{c.note});
        // Every file arrived, but the ones the manager was told to leave behind.
        std::uint64_t left = c.faults.value("/faults/redirect/Documents/left"_json_pointer, std::uint64_t{0});
        // For "part of the files stay", left is 1: Shared holds one file fewer than home had, and
        // that one file is still at home. Rows without "left" read 0.
        EXPECT_EQ(after.files, before.files - left);
        EXPECT_EQ(count_folder(kDocs).files, left);
    }
}

TEST(MoveFolders, MovesFilesAndBringsThemBack) {
    SharedPc pc;
    pc.put_file(kDocs + "\\desktop.ini", "clutter never counts");
    // Both counts are taken after desktop.ini is added, so the moved counts must agree with
    // whatever count_folder counts.
    FolderCount docs = count_folder(kDocs), pictures = count_folder("C:\\Users\\Ana\\Pictures");
    ASSERT_GT(docs.files, 0u);
    Reports r;
    Outcome o = move_known_folders({{"documents", "Documents"}, {"pictures", "Pictures"}}, "S:\\", false, r.sink());
    EXPECT_TRUE(o.stayed.empty());
    ASSERT_EQ(o.moved.size(), 2u);
    EXPECT_EQ(o.moved[0], (Moved{"documents", kDocs, "S:\\Documents", docs.files, docs.bytes}));
    EXPECT_EQ(o.moved[1], (Moved{"pictures", "C:\\Users\\Ana\\Pictures", "S:\\Pictures", pictures.files, pictures.bytes}));
    EXPECT_EQ(r.moving, (std::vector<std::string>{"Documents", "Pictures"}));
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(fs::exists(pc.host("S:\\Documents\\Recipes\\Bacalhau.txt")));
    EXPECT_EQ(count_folder(kDocs).files, 0u);

    Reports back;
    EXPECT_TRUE(move_folders_back(o.moved, false, back.sink()).empty());
    // Going back, reports carry the ids and run in reverse order of the move.
    EXPECT_EQ(back.moving, (std::vector<std::string>{"pictures", "documents"}));  // last moved, first back
    EXPECT_EQ(os::known_folder_path(kDocsGuid), kDocs);
    EXPECT_EQ(count_folder(kDocs).files, docs.files);
    EXPECT_TRUE(fs::exists(pc.host(kDocs + "\\Recipes\\Bacalhau.txt")));
    EXPECT_EQ(count_folder("S:\\Documents").files, 0u);
}

TEST(MoveFolders, MovingBackLeavesFoldersPutElsewhereAndReportsFailures) {
    SharedPc pc;
    // An empty sink is passed: the move runs without reports.
    Outcome o = move_known_folders({{"documents", "Documents"}, {"music", "Music"}}, "S:\\", false, {});
    ASSERT_EQ(o.moved.size(), 2u);
    // The person moved Music elsewhere since; putting Documents back fails.
    pc.edit([](Json& j) {
        j["known_folders"]["Music"] = "D:\\Music";
        j["faults"]["redirect"]["Documents"] = {{"error", "The file is in use."}, {"code", 0x80070020u}};
    });
    // Music now points at D:\Music, not where it was moved, so it is left alone and not counted as
    // a failure; only Documents fails, with its code in hex after the text.
    auto failed = move_folders_back(o.moved, false, {});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], std::make_pair(o.moved[0], std::string("The file is in use. (0x80070020)")));
    EXPECT_EQ(os::known_folder_path(kDocsGuid), "S:\\Documents");
    EXPECT_EQ(os::known_folder_path(os::KnownFolder::music), "D:\\Music");

    // A failure that switched the folder all the same counts as back.
    pc.edit([](Json& j) { j["faults"]["redirect"]["Documents"]["switched"] = true; });
    EXPECT_TRUE(move_folders_back({o.moved[0]}, false, {}).empty());
    EXPECT_EQ(os::known_folder_path(kDocsGuid), kDocs);
}

// An old place that still holds files when a folder goes back: nothing is
// overwritten; what comes back takes the next free "(n)" name.
TEST(MoveFolders, MovingBackBesideFilesKeepsBoth) {
    SharedPc pc;
    Outcome o = move_known_folders({{"documents", "Documents"}}, "S:\\", false, {});
    ASSERT_EQ(o.moved.size(), 1u);
    pc.put_file("S:\\Documents\\notes.txt", "from Shared");
    pc.put_file("S:\\Documents\\plan", "from Shared, no extension");
    pc.put_file(kDocs + "\\notes.txt", "made in the old place");
    pc.put_file(kDocs + "\\NOTES (2).txt", "taken too");
    pc.put_file(kDocs + "\\Recipes\\Bacalhau.txt", "another recipe");
    pc.put_file(kDocs + "\\plan", "old plan");

    // Handed back without making way, the simulated manager refuses, as the safe guess about Windows.
    auto refused = os::redirect_known_folder(kDocsGuid, kDocs, kRedirectFlags);
    ASSERT_FALSE(refused);
    EXPECT_EQ(os::known_folder_path(kDocsGuid), "S:\\Documents");
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\notes.txt")), "made in the old place");

    // Making way happens on the way back: notes.txt is taken and "NOTES (2).txt" is taken too,
    // letter case aside, so Shared's notes.txt becomes "notes (3).txt".
    EXPECT_TRUE(move_folders_back(o.moved, false, {}).empty());
    EXPECT_EQ(os::known_folder_path(kDocsGuid), kDocs);
    auto in_docs = [&](const std::string& rel) { return test::read_bytes(pc.host(kDocs + "\\" + rel)); };
    EXPECT_EQ(in_docs("notes.txt"), "made in the old place");
    EXPECT_EQ(in_docs("NOTES (2).txt"), "taken too");
    EXPECT_EQ(in_docs("notes (3).txt"), "from Shared");
    EXPECT_EQ(in_docs("plan"), "old plan");
    // A name without an extension gets the number at the end.
    EXPECT_EQ(in_docs("plan (2)"), "from Shared, no extension");
    EXPECT_EQ(in_docs("Recipes\\Bacalhau.txt"), "another recipe");
    // A clashing folder is renamed as a whole, with its contents inside.
    EXPECT_TRUE(fs::exists(pc.host(kDocs + "\\Recipes (2)\\Bacalhau.txt")));
    EXPECT_EQ(count_folder("S:\\Documents").files, 0u);
}

// What comes back takes a "(n)" name that Windows can hold: the stem gives
// way, whole characters at a time, and the extension stays.
TEST(MoveFolders, NumberedNamesStayWithinWindowsLength) {
    // The limit is 255 UTF-16 units, so the byte length of UTF-8 is not what counts.
    const std::string e = "\xc3\xa9";           // é, one UTF-16 unit
    const std::string smile = "\xf0\x9f\x98\x80";  // 😀, two
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name;
        bool folder;
        int n;
        std::string want;
    } cases[] = {
        {"notes.txt", false, 2, "notes (2).txt"},
        {"plan", false, 3, "plan (3)"},
        {"v1.2", true, 2, "v1.2 (2)"},
        {std::string(251, 'a') + ".txt", false, 2, std::string(247, 'a') + " (2).txt"},
        {std::string(255, 'a'), true, 10, std::string(250, 'a') + " (10)"},
        {repeat(e, 251) + ".txt", false, 2, repeat(e, 247) + " (2).txt"},
        {"ab" + repeat(smile, 126), false, 2, "ab" + repeat(smile, 124) + " (2)"},  // a pair is never cut
        {"a." + std::string(253, 'x'), false, 2, "a." + std::string(249, 'x') + " (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = numbered_name(c.name, c.folder, c.n);
        EXPECT_EQ(got, c.want);
        // Each result is checked against the limit as well as against the expected text.
        EXPECT_LE(utf8_to_utf16(got).size(), 255u);
    }
}

// Making way before a folder goes back: a clash in another letter case is a
// clash, a long name is shortened to fit, and a rename Windows refuses stops
// that folder (reported with its error) while the others go back.
TEST(MoveFolders, MakingWayFollowsWindowsNamesAndStopsAtARefusal) {
    SharedPc pc;
    Outcome o = move_known_folders({{"documents", "Documents"}, {"music", "Music"}}, "S:\\", false, {});
    ASSERT_EQ(o.moved.size(), 2u);
    const std::string longest = std::string(251, 'n') + ".txt";
    pc.put_file("S:\\Documents\\\xc3\xa9t\xc3\xa9.txt", "from Shared");  // été.txt
    pc.put_file(kDocs + "\\\xc3\x89T\xc3\x89.TXT", "at home");              // ÉTÉ.TXT
    pc.put_file("S:\\Documents\\" + longest, "from Shared");
    pc.put_file(kDocs + "\\" + longest, "at home");
    // make_way_back renames on Shared's side. été.txt clashes with ÉTÉ.TXT because letter case is
    // folded beyond ASCII too.
    ASSERT_TRUE(make_way_back("S:\\Documents", kDocs));
    EXPECT_EQ(test::read_bytes(pc.host("S:\\Documents\\\xc3\xa9t\xc3\xa9 (2).txt")), "from Shared");
    // The long clashing name is shortened exactly as numbered_name does.
    EXPECT_EQ(test::read_bytes(pc.host("S:\\Documents\\" + std::string(247, 'n') + " (2).txt")), "from Shared");

    const std::string music = "C:\\Users\\Ana\\Music";
    pc.put_file("S:\\Music\\Song.mp3", "from Shared");
    pc.put_file(music + "\\song.MP3", "at home");
    // This fault makes the rename that Music's clash needs fail.
    pc.edit([](Json& j) { j["faults"]["fail"]["rename song.mp3"] = "The file is in use."; });
    auto failed = move_folders_back(o.moved, false, {});
    ASSERT_EQ(failed.size(), 1u);
    // The failure is Music's, the second entry in moved; its message names both names and the
    // error.
    EXPECT_EQ(failed[0], std::make_pair(o.moved[1], std::string("Song.mp3 couldn't be renamed to Song (2).mp3: The file is in use.")));
    // After a refused rename the folder stays on Shared, with both files untouched.
    EXPECT_EQ(os::known_folder_path(os::KnownFolder::music), "S:\\Music");
    EXPECT_EQ(test::read_bytes(pc.host("S:\\Music\\Song.mp3")), "from Shared");
    EXPECT_EQ(test::read_bytes(pc.host(music + "\\song.MP3")), "at home");
    // Documents still goes back although Music stopped.
    EXPECT_EQ(os::known_folder_path(kDocsGuid), kDocs);
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\\xc3\x89T\xc3\x89.TXT")), "at home");
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\\xc3\xa9t\xc3\xa9 (2).txt")), "from Shared");
}

// A move that died half-way: Windows still shows Documents at home, some of
// its files reached Shared. Moving back carries them home, never overwriting.
TEST(MoveFolders, AHalfDoneMoveIsCarriedBack) {
    SharedPc pc;
    FolderCount before = count_folder(kDocs);
    pc.put_file("S:\\Documents\\Recipes\\Feijoada.txt", "went first");
    pc.put_file("S:\\Documents\\notes.txt", "from Shared");
    pc.put_file(kDocs + "\\notes.txt", "at home");
    // Zero counts and a known path still at home stand for a move that died part-way; moving back
    // must still carry files over.
    Moved half{"documents", kDocs, "S:\\Documents", 0, 0};
    EXPECT_TRUE(move_folders_back({half}, false, {}).empty());
    EXPECT_EQ(os::known_folder_path(kDocsGuid), kDocs);
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\Recipes\\Feijoada.txt")), "went first");
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\notes.txt")), "at home");
    EXPECT_EQ(test::read_bytes(pc.host(kDocs + "\\notes (2).txt")), "from Shared");
    // Three files more: Feijoada.txt, the new notes.txt at home, and Shared's notes.txt arriving
    // as "notes (2).txt".
    EXPECT_EQ(count_folder(kDocs).files, before.files + 3);
    // The emptied Shared folder is removed.
    EXPECT_FALSE(fs::exists(pc.host("S:\\Documents")));
}

// A link on Shared that clashes is renamed as itself; what it points at stays as it was.
TEST(MoveFolders, MakingWayRenamesLinksNotTheirTargets) {
    SharedPc pc;
    pc.put_file("C:\\Elsewhere\\keep.txt", "x");
    pc.put_file("C:\\Old\\photos", "old");
    fs::create_directories(pc.host("S:\\Back"));
    // The link on Shared is named photos and clashes with the file C:\Old\photos.
    fs::create_directory_symlink(pc.host("C:\\Elsewhere"), pc.host("S:\\Back\\photos"));
    ASSERT_TRUE(make_way_back("S:\\Back", "C:\\Old"));
    EXPECT_TRUE(fs::is_symlink(pc.host("S:\\Back\\photos (2)")));
    // symlink_status looks at the link itself, so this proves the old link name is gone even
    // though its target still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pc.host("S:\\Back\\photos"))));
    EXPECT_TRUE(fs::exists(pc.host("C:\\Elsewhere\\keep.txt")));
    // The target folder is never renamed.
    EXPECT_FALSE(fs::exists(pc.host("C:\\Elsewhere (2)")));
}

TEST(MoveFolders, TestModeMovesTheOneTestFolderAndForgetsItAfterwards) {
    SharedPc pc;
    // An empty list moves nothing in normal mode.
    EXPECT_TRUE(move_known_folders({}, "S:\\", false, {}).moved.empty());
    auto home = test_folder_home().value();
    seed_test_folder(home);
    Outcome first = move_known_folders({{"music", "Music (test)"}}, "S:\\", true, {});
    ASSERT_EQ(first.moved.size(), 1u);
    // In test mode the move takes the seeded test folder from its home: 2 files and 19 bytes, as
    // seed_test_folder leaves them.
    EXPECT_EQ(first.moved[0], (Moved{"music", home, "S:\\Music", 2, 19}));
    EXPECT_EQ(os::known_folder_path(os::KnownFolder::music), "C:\\Users\\Ana\\Music");  // the real one stays
    // A second test-mode move over the first still lands at S:\Music.
    Outcome second = move_known_folders({{"music", "Music (test)"}}, "S:\\", true, {});
    ASSERT_EQ(second.moved.size(), 1u);
    EXPECT_EQ(second.moved[0].to, "S:\\Music");

    EXPECT_TRUE(move_folders_back(second.moved, true, {}).empty());
    // Moving back in test mode returns both seeded files.
    EXPECT_EQ(count_folder(home).files, 2u);
    Json after = pc.load();
    // The test folder's registration and its shell-folder values under both Explorer keys are gone
    // after the move back.
    EXPECT_TRUE(after["known_folders_registered"].empty());
    for (const char* key : {"User Shell Folders", "Shell Folders"}) {
        const Json& values = after["registry"][std::string("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\") + key];
        EXPECT_FALSE(values.contains(kTestFolderGuid)) << key;
    }
}

TEST(MoveFolders, PathsCompareByComponentsWithLetterCase) {
    // A trailing separator does not change a path.
    EXPECT_TRUE(same_path("S:\\Documents", "S:\\Documents\\"));
    // Both slashes count as separators, and doubled separators count once.
    EXPECT_TRUE(same_path("S:/Documents", "S:\\\\Documents"));
    // Letter case matters here, unlike the clash checks.
    EXPECT_FALSE(same_path("S:\\documents", "S:\\Documents"));
    EXPECT_FALSE(same_path("S:\\Documents\\x", "S:\\Documents"));
    // Only the lower-case id is known; "Documents" gives no GUID.
    EXPECT_EQ(known_folder_id("documents"), kDocsGuid);
    EXPECT_FALSE(known_folder_id("Documents"));
}

}  // namespace
}  // namespace uxa
