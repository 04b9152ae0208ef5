// Links and folders that another account planted where an elevated run works:
// nothing outside the planted entry changes, and the run goes on safely or
// stops with a sentence.
#include <gtest/gtest.h>

#include <map>

#include "integration/worker_support.h"
#include "os/files.h"
#include "os/protected_dir.h"
#include "records/journal.h"

namespace uxa::test {
namespace {

namespace fs = std::filesystem;

// Every entry under a host folder, with a file's bytes or a link's target.
std::map<std::string, std::string> tree(const std::string& host) {
    // Walks the folder recursively. Each entry is keyed by its path relative to host. A symbolic
    // link is recorded as "-> target" and, being a link, isn't listed through.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // Any error ends the walk quietly through ec. A host that doesn't exist gives an empty map.
    for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), host).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::stringstream bytes;
            bytes << std::ifstream(it->path()).rdbuf();
            out[rel] = bytes.str();
        } else {
            out[rel] = "dir";
        }
    }
    return out;
}

// The entries beside path that a run moved aside.
std::vector<fs::path> moved_aside(const SimPc& pc, const std::string& path) {
    // Returns the siblings of path whose names start with its name followed by ".moved-".
    // directory_iterator throws if the parent folder is missing.
    fs::path host = pc.host(path);
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(host.parent_path()))
        if (e.path().filename().string().starts_with(host.filename().string() + ".moved-")) out.push_back(e.path());
    return out;
}

// The protection the program must leave on its folders: owned by Administrators, with access for
// Administrators and SYSTEM only.
const Json kOurs = {{"owner", "Administrators"}, {"access", {"Administrators", "SYSTEM"}}};

constexpr const char* kUxa = "C:\\ProgramData\\Uxa";

TEST(PlantedProtectedFolder, IsMovedAsideNeverEmptiedAndTheSaveGoesOn) {
    struct Case {
        const char* what;
        std::function<void(SimPc&)> plant;
    } cases[] = {
        {"a junction to another folder",
         [](SimPc& pc) { fs::create_directory_symlink(pc.host("C:\\Victim"), pc.host(kUxa)); }},
        {"a folder someone made, with a junction inside where Setup's level goes",
         [](SimPc& pc) {
             fs::create_directories(pc.host(kUxa));
             fs::create_directory_symlink(pc.host("C:\\Victim"), pc.host(kUxa) + "/Setup");
         }},
        {"a folder owned by Administrators that others may write",
         [](SimPc& pc) {
             pc.put_file(std::string(kUxa) + "\\Setup\\journal.json", "{}");
             pc.edit([](Json& p) {
                 // Only the outer folder lets Users in; Setup below it already carries the
                 // expected protection.
                 Json loose = {{"owner", "Administrators"}, {"access", {"Administrators", "SYSTEM", "Users"}}};
                 p["protected_folders"] = {{kUxa, loose}, {std::string(kUxa) + "\\Setup", kOurs}};
             });
         }},
        {"a folder that shuts Administrators out",
         [](SimPc& pc) {
             pc.put_file(std::string(kUxa) + "\\Setup\\plan.json", "planted");
             // The folder is owned by another account that alone has access, and it holds a
             // planted plan.json.
             pc.edit([](Json& p) { p["protected_folders"] = {{kUxa, {{"owner", "Ana"}, {"access", {"Ana"}}}}}; });
         }},
        {"a file where the folder goes", [](SimPc& pc) { pc.put_file(kUxa, "planted"); }},
        {"a link to a file", [](SimPc& pc) { fs::create_symlink(pc.host("C:\\Victim\\keep.txt"), pc.host(kUxa)); }},
    };
    for (const auto& c : cases) {
        SimPc pc;
        std::string dir = pc.state_dir();
        // Victim holds a Setup\journal.json. A save that followed a planted link would therefore
        // overwrite a file that tree() can see.
        pc.put_file("C:\\Victim\\keep.txt", "mine");
        pc.put_file("C:\\Victim\\Setup\\journal.json", "not Setup's");
        auto victim = tree(pc.host("C:\\Victim"));
        // Only the parent is created, so each case decides what, if anything, stands at kUxa
        // itself.
        fs::create_directories(fs::path(pc.host(kUxa)).parent_path());
        c.plant(pc);
        auto planted = tree(pc.host(kUxa));
        // While the planted entry is in place, no trusted state folder may be reported.
        EXPECT_FALSE(os::trusted_state_dir()) << c.what;

        Journal j;
        j.disk = 0;
        // save_journal is the call that must deal with the planted entry. Victim's tree must be
        // unchanged afterwards.
        ASSERT_TRUE(save_journal(dir, j)) << c.what;
        EXPECT_EQ(tree(pc.host("C:\\Victim")), victim) << c.what;
        auto aside = moved_aside(pc, kUxa);
        // Exactly one entry is moved aside, and it holds what was planted, byte for byte.
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(tree(aside[0].string()), planted) << c.what << ": what was planted is kept, not emptied";
        EXPECT_EQ(load_trusted_journal(dir).value(), j) << c.what;
        EXPECT_EQ(os::trusted_state_dir(), std::optional<std::string>("C:\\ProgramData\\Uxa\\Setup")) << c.what;
        // The planted link is gone from kUxa, and both folder levels now carry kOurs.
        EXPECT_FALSE(fs::is_symlink(pc.host(kUxa))) << c.what;
        Json folders = pc.load()["protected_folders"];
        EXPECT_EQ(folders[kUxa], kOurs) << c.what;
        EXPECT_EQ(folders["C:\\ProgramData\\Uxa\\Setup"], kOurs) << c.what;
    }
}


// Links the person's account left in its own state folder, which elevated
// runs write: each is removed or refused as itself, what it leads to stays.
TEST(PlantedStateFolder, LinksAreNeverWrittenOrDeletedThrough) {
    struct Case {
        const char* what;
        const char* name;  // the entry in the state folder that is a link to the victim's file
        bool hard;         // a second name of the file, not a symbolic link
        // 3 for a link in place of the events file, 0 for the other entries, which the undo gets
        // past.
        int exit_code;     // of --undo
    } cases[] = {
        {"the events file", "worker.jsonl", false, 3},
        {"the events file as a second name", "worker.jsonl", true, 3},
        {"the cancel request", "cancel", false, 0},
        {"the answer", "answer", false, 0},
        {"the journal's temporary file", "journal.tmp", false, 0},
    };
    for (const auto& c : cases) {
        SimPc pc;
        std::string dir = pc.state_dir();
        pc.put_file("C:\\Victim\\keep.txt", "mine");
        auto victim = tree(pc.host("C:\\Victim"));
        std::string link = pc.host(dir + "\\" + c.name);
        // A hard link gives the victim's file a second name in the state folder. The other cases
        // use a symbolic link to it.
        if (c.hard) fs::create_hard_link(pc.host("C:\\Victim\\keep.txt"), link);
        else fs::create_symlink(pc.host("C:\\Victim\\keep.txt"), link);

        auto run = run_program({"--undo", dir});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
        Journal j;
        j.disk = 0;
        // Saving after the undo checks that a planted journal.tmp doesn't send the write into
        // Victim.
        bool saved = save_journal(dir, j).has_value();
        EXPECT_TRUE(saved) << c.what;
        EXPECT_EQ(tree(pc.host("C:\\Victim")), victim) << c.what;
        // Only a successful undo is expected to end its events with "undone".
        if (c.exit_code == 0) EXPECT_EQ(read_events(pc, dir).back()["type"], "undone") << c.what;
        EXPECT_EQ(load_trusted_journal(dir).value(), j) << c.what;
    }
}

TEST(PlantedStateFolder, AFolderReachedThroughALinkIsRefusedWithNothingWritten) {
    for (bool parent : {false, true}) {
        SimPc pc;
        std::string dir = pc.state_dir();
        // Links either the state folder itself or its parent to Victim. Victim holds answer and
        // cancel files that a run might otherwise read or delete.
        std::string linked = parent ? os::parent_path(dir) : dir;
        pc.put_file("C:\\Victim\\answer", "mine");
        pc.put_file("C:\\Victim\\cancel", "mine");
        fs::remove_all(pc.host(linked));
        fs::create_directory_symlink(pc.host("C:\\Victim"), pc.host(linked));
        auto victim = tree(pc.host("C:\\Victim"));
        Plan order = practice_order(dir);
        // Undo, worker and startup modes must each refuse with exit code 3, and Victim must be
        // unchanged after all three.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--undo", dir}, {"--worker", write_order(order)}, {"--startup", "uxa", "--state", dir}})
            EXPECT_EQ(run_program(args).exit_code, 3) << linked << " " << args[0];
        EXPECT_EQ(tree(pc.host("C:\\Victim")), victim) << linked;
    }
}

}  // namespace
}  // namespace uxa::test
