// The test known folder's switches (--test-move, --test-move-back,
// --forget-test-folder) through the real program on simulated PCs: the JSON
// they print, the files the manager moves, and what forgetting leaves behind.
// Wine can't give a registered folder a path, so only here do they get as far as a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/sim_pc.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// Both tests look for this GUID as a value name under the Explorer keys (test_values) and as a key
// in known_folders_registered.
constexpr const char* kGuid = "{6AD4A5E7-1B2C-4D3E-9F40-A1B2C3D4E5F6}";
const std::string kShared = "C:\\Shared test";  // a space, as a Shared folder may have
const std::string kTarget = kShared + "\\Music";
// test_values counts kGuid under each of these two keys, so a redirect is expected to give 2 and
// forgetting to give 0.
constexpr const char* kExplorerKeys[] = {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};

// Fails the test unless the program exits 0 and ends its output with a newline, then parses
// without throwing, so output that isn't JSON fails the later comparisons instead of aborting the
// test.
Json printed(const std::vector<std::string>& args) {
    auto r = test::run_program(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (!r.out.ends_with('\n')) ADD_FAILURE() << "no line: " << r.out;
    return Json::parse(r.out, nullptr, false);
}

// Keys in the order the object iterates them, so comparing with a list checks the printed order as
// well as the names.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

// A missing file reads as an empty string, so the comparison fails instead of throwing.
std::string read(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The test folder's starting place under the simulated LOCALAPPDATA: the "from" of a move and the
// "to" of a move back.
std::string home(const test::SimPc& pc) {
    return pc.load()["environment"]["LOCALAPPDATA"].get<std::string>() + "\\UxaSetupTest\\Music";
}

// Gives 0, 1 or 2: one for each Explorer key holding a value named kGuid.
int test_values(const test::SimPc& pc) {
    Json reg = pc.load()["registry"];
    int n = 0;
    for (const char* key : kExplorerKeys) n += reg.contains(key) && reg[key].contains(kGuid);
    return n;
}

// Each step reads the state the step before it left on the same PC, so the order of the three
// switches matters.
TEST(FolderSwitches, TheTestFolderMovesThereAndBackAndIsForgotten) {
    test::SimPc pc;
    const std::string from = home(pc);

    Json moved = printed({"--test-move", kShared});
    EXPECT_EQ(keys(moved), (std::vector<std::string>{"flags", "from", "to", "files", "bytes", "error", "now",
                                                     "moved_files", "left_behind"}));
    EXPECT_EQ(moved, (Json{{"flags", 0x602}, {"from", from}, {"to", kTarget}, {"files", 2},
                           {"bytes", 4 + 15},  // "song", "made in Windows"
                           {"error", nullptr}, {"now", kTarget}, {"moved_files", 2}, {"left_behind", 0}}));
    EXPECT_EQ(read(pc.host(kTarget + "\\Albums\\track.txt")), "song");
    EXPECT_EQ(read(pc.host(kTarget + "\\notes.txt")), "made in Windows");
    EXPECT_FALSE(fs::exists(pc.host(from + "\\notes.txt")));
    EXPECT_EQ(test_values(pc), 2) << "Windows records a redirected folder under both Explorer keys";

    // Takes no argument: "from" and "to" are the move's own, swapped.
    Json back = printed({"--test-move-back"});
    EXPECT_EQ(keys(back), (std::vector<std::string>{"from", "to", "error", "now", "files"}));
    EXPECT_EQ(back, (Json{{"from", kTarget}, {"to", from}, {"error", nullptr}, {"now", from}, {"files", 2}}));
    EXPECT_EQ(read(pc.host(from + "\\Albums\\track.txt")), "song");

    // Forgetting prints nothing on success and clears both Explorer values and the registration.
    auto forgot = test::run_program({"--forget-test-folder"});
    EXPECT_EQ(forgot.exit_code, 0);
    EXPECT_EQ(forgot.out, "");
    EXPECT_EQ(test_values(pc), 0);
    EXPECT_FALSE(pc.load()["known_folders_registered"].contains(kGuid));
    // Forgotten, it is registered afresh by the next move, which seeds nothing new: Albums is home already.
    EXPECT_EQ(printed({"--test-move", kShared})["files"], 2);
}

TEST(FolderSwitches, TestMoveFailuresArePrinted) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        Json faults;
        Json expected;  // the keys that matter
    };
    // The faults are merged into the PC's own, and expected names only the keys each case checks.
    const Case cases[] = {
        {"registering fails", {}, {{"fail", {{"RegisterFolder", "Access is denied."}}}},
         {{"error", "registering the test folder: Access is denied. (0x80004005)"}}},
        {"no manager", {}, {{"fail", {{"KnownFolderManager", "Class not registered."}}}},
         {{"error", "registering the test folder: Windows' folder manager isn't available (Class not registered.)"}}},
        // What Wine 8 does: the folder registers but has no path.
        {"no path", {}, {{"fail", {{"SHGetKnownFolderPath", "File not found."}}}},
         {{"error", "the test folder has no path"}}},
        {"redirect refused", {}, {{"redirect", {{"UxaSetupTestFolder", {{"error", "Access is denied."}, {"code", 0x80070005u}}}}}},
         {{"error", "Access is denied. (0x80070005)"}, {"now", "HOME"}, {"moved_files", 0}, {"left_behind", 2}}},
        {"switched, one file left", {},
         {{"redirect", {{"UxaSetupTestFolder", {{"error", "Sharing violation."}, {"switched", true}, {"left", 1}}}}}},
         {{"error", "Sharing violation. (0x80004005)"}, {"now", kTarget}, {"moved_files", 1}, {"left_behind", 1}}},
        {"copy only", {"--redirect-flags", "512"}, Json::object(),
         {{"flags", 512}, {"error", nullptr}, {"now", kTarget}, {"moved_files", 2}, {"left_behind", 2}}},
        {"flags not a number", {"--redirect-flags", "0x200"}, Json::object(),
         {{"flags", 0x602}, {"moved_files", 2}, {"left_behind", 0}}},
    };
    // A fresh PC for each case, so one case's faults and moved files never reach the next.
    for (const auto& c : cases) {
        test::SimPc pc;
        pc.edit([&](Json& p) { p["faults"].merge_patch(c.faults); });
        std::vector<std::string> args{"--test-move", kShared};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Json out = printed(args);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            // A "HOME" entry is compared with home(pc), which is only known once this case's PC
            // exists.
            Json want = *it == "HOME" ? Json(home(pc)) : *it;
            // A missing key shows as "(missing)", so the message says which key was absent instead
            // of throwing.
            EXPECT_EQ(out.value(it.key(), Json("(missing)")), want) << c.what << ": " << it.key() << " in " << out.dump();
        }
        // A case that lists only "error" must print nothing else: "registering fails" expects an
        // object of exactly one key, with no from, to or counts.
        if (c.expected.size() == 1) EXPECT_EQ(out.size(), 1u) << c.what << ": " << out.dump();
    }
}

}  // namespace
}  // namespace uxa
