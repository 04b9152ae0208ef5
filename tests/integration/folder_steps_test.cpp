// The move, files and bitlocker steps killed at each change they make: the
// undo still puts every known folder back where it was, with all its files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "ipc/events.h"
#include "os/known_folders.h"
#include "support/sim_pc.h"
#include "survey/folders.h"
#include "worker/steps.h"

namespace uxa {
namespace {

struct Home {
    os::KnownFolder folder;
    std::string path;
    FolderCount count;
};

Plan folder_order(const std::string& state_dir) {
    Plan p;
    p.state_dir = state_dir;
    p.windows_letter = "C";
    p.move_here = true;
    p.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 1, 1, 1},
                 {"pictures", "Pictures", "C:\\Users\\Ana\\Pictures", "share", 1, 1, 1},
                 {"music", "Music", "C:\\Users\\Ana\\Music", "copy", 1, 1, 1}};
    return p;
}

// The three steps in a child process, as the worker runs them; its exit code,
// or -1 when it died.
int run_steps(const std::string& state_dir, const Journal& journal) {
    pid_t pid = ::fork();
    if (pid == 0) {
        RunContext ctx;
        ctx.order = folder_order(state_dir);
        ctx.state_dir = state_dir;
        ctx.journal = journal;
        ctx.events = ipc::open_events(state_dir).value();
        bool ok = move_step(ctx) && copy_files(ctx) && pause_bitlocker(ctx);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

TEST(FolderSteps, KilledAtEachChangeTheUndoBringsEveryFolderHome) {
    int deaths = 0;
    for (int k = 1; k < 20; ++k) {
        test::SimPc pc;
        std::filesystem::create_directories(pc.host("S:\\"));
        pc.edit([](Json& j) { j["bitlocker"] = {{"C:", {{"protection", 1}}}}; });
        std::vector<Home> homes;
        for (auto f : {os::KnownFolder::documents, os::KnownFolder::pictures, os::KnownFolder::music}) {
            std::string path = os::known_folder_path(f).value();
            homes.push_back({f, path, count_folder(path)});
            ASSERT_GT(homes.back().count.files, 0u);
        }
        std::string dir = pc.state_dir();
        Journal journal;  // as the partitions step leaves it
        journal.shared_letter = "S";
        ASSERT_TRUE(save_journal(dir, journal));
        std::uint64_t changes = pc.load()["changes"];
        pc.edit([&](Json& j) { j["faults"]["crash_after"] = changes + 1 + k; });
        bool finished = run_steps(dir, journal) == 0;
        if (!finished) ++deaths;
        pc.edit([](Json& j) { j["faults"]["crash_after"] = nullptr; });
        if (finished) {
            // A whole run moved two folders and copied the third.
            EXPECT_EQ(os::known_folder_path(os::KnownFolder::documents), "S:\\Documents");
            EXPECT_EQ(count_folder("S:\\.uxa-setup\\files\\music").files, homes[2].count.files);
        }

        auto undo = test::run_program({"--undo", dir});
        EXPECT_EQ(undo.exit_code, 0) << "died at change " << k;
        for (const auto& h : homes) {
            EXPECT_EQ(os::known_folder_path(h.folder), h.path) << "died at change " << k;
            FolderCount now = count_folder(h.path);
            EXPECT_EQ(now.files, h.count.files) << h.path << ", died at change " << k;
            EXPECT_EQ(now.bytes, h.count.bytes) << h.path << ", died at change " << k;
        }
        EXPECT_EQ(pc.load()["bitlocker"]["C:"]["protection"], 1) << "died at change " << k;
        if (finished || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(deaths, 3);  // two redirects and the suspend
}

}  // namespace
}  // namespace uxa
