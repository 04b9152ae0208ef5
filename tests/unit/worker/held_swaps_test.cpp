// The person's account swapping an entry for a link between any two steps of
// an elevated run: the state folder's whole life, the files step's walk and
// delete_tree each run once to count their operations on held folders, then
// again for every operation with the swap right after it. Nothing outside the
// person's own files is ever read, written or deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ipc/events.h"
#include "os/drives.h"
#include "os/files.h"
#include "os/sim/held_swap.h"
#include "records/journal.h"
#include "records/order.h"
#include "support/sim_pc.h"
#include "worker/steps/copy_folder.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// Every file below a host folder with its bytes, links as where they lead.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) {
            std::ifstream f(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
        } else out[rel] = "/";
    }
    return out;
}

// Replaces the entry with a link to target, as the person's account can: a
// folder is moved aside first (it stays the one the run holds). A hard link
// is a second name of the target file.
void swap_for_link(const std::string& entry, const std::string& target, bool hard = false) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(entry))) fs::rename(entry, entry + ".aside", ec);
    else fs::remove(entry, ec);
    if (hard) fs::create_hard_link(target, entry, ec);
    else fs::create_symlink(target, entry, ec);
}

// Runs the scenario once to count its operations, then once per operation with
// the swap after it. Each run gets a number of its own for the folders it makes.
void at_every_operation(const std::function<void(int run, std::uint64_t swap_at)>& scenario) {
    static int runs = 0;
    sim::swap_after_held_operation(0, nullptr);
    scenario(++runs, 0);
    std::uint64_t total = sim::held_operations();
    ASSERT_GT(total, 3u);
    for (std::uint64_t k = 1; k <= total; ++k) scenario(++runs, k);
    sim::swap_after_held_operation(0, nullptr);
}

// A victim the person can't touch, holding files of every name the run uses.
const std::vector<std::string> kStateNames = {"worker.jsonl", "answer", "cancel", "journal.json", "journal.tmp", "plan.json",
                                              "plan.json.tmp"};

TEST(HeldSwaps, TheStateFolderNeverActsThroughALink) {
    test::SimPc pc;
    const std::string victim = "C:\\Windows\\System32\\config";
    for (const auto& n : kStateNames) pc.put_file(victim + "\\" + n, "victim's " + n);
    const auto before = tree(pc.host(victim));
    // The folder itself (emptied and made a mount point), then each file in it.
    std::vector<std::string> swapped = {""};
    swapped.insert(swapped.end(), kStateNames.begin(), kStateNames.end());
    for (const auto& x : swapped) {
        at_every_operation([&](int round, std::uint64_t k) {
            std::string dir = "C:\\Users\\Ana\\AppData\\Local\\Uxa\\Run-" + std::to_string(round);
            std::string real = pc.host(dir);  // where the window (the person) finds the folder
            fs::create_directories(real);
            if (k) {
                sim::swap_after_held_operation(k, [&] {
                    if (x.empty()) {
                        swap_for_link(pc.host(dir), pc.host(victim));
                        real = pc.host(dir) + ".aside";
                    } else {
                        swap_for_link(pc.host(dir + "\\" + x), pc.host(victim + "\\" + x));
                    }
                });
            }
            // A run that finds a link where its folder or its events file should be stops there (exit code 3).
            auto events = ipc::open_events(dir);
            if (!events) {
                EXPECT_NE(k, 0u) << events.error();
                EXPECT_EQ(tree(pc.host(victim)), before) << x << " swapped after operation " << k;
                return;
            }
            ipc::clear_mailbox(dir);
            events->emit({{"type", "step"}, {"id", "room"}, {"state", "running"}});
            Journal j;
            j.disk = 0;
            (void)save_journal(dir, j);
            Plan plan;
            plan.state_dir = dir;
            (void)save_plan(plan);
            // The window answers in the folder it sees.
            ipc::Clock clock;
            clock.sleep = [&](std::chrono::milliseconds) {
                // As the window writes it: a new file renamed over the name.
                std::ofstream(real + "/answer.new") << "yes";
                fs::rename(real + "/answer.new", real + "/answer");
            };
            int ticks = 0;
            clock.now = [&] { return std::chrono::steady_clock::time_point(std::chrono::hours(ticks++)); };
            auto answer = ipc::ask_person(*events, "restart", clock);
            if (answer) EXPECT_EQ(*answer, "yes") << x << " at " << k;
            (void)ipc::cancel_requested(dir);
            if (auto back = load_plan(dir)) EXPECT_EQ(back->state_dir, dir) << x << " at " << k;
            (void)os::delete_file(plan_path(dir));
            if (auto back = load_trusted_journal(dir); back && *back) EXPECT_EQ(**back, j) << x << " at " << k;
            delete_journal(dir);
            EXPECT_EQ(tree(pc.host(victim)), before) << x << " swapped after operation " << k;
        });
    }
}

TEST(HeldSwaps, TheFilesStepsWalkCopiesOnlyThePersonsFiles) {
    test::SimPc pc;
    const std::string secret = "C:\\Windows\\System32\\config";
    pc.put_file(secret + "\\SAM", "secret SAM");
    pc.put_file(secret + "\\sub\\deeper\\b.txt", "secret b");
    pc.put_file(secret + "\\a.txt", "secret a");
    const auto before = tree(pc.host(secret));
    // A folder met in a listing, one deeper, and files, each swapped for a link to the same place in the secret.
    const std::pair<std::string, bool> swaps[] = {
        {"sub", false}, {"sub\\deeper", false}, {"a.txt", false}, {"sub\\deeper\\b.txt", false}, {"", false}, {"a.txt", true}};
    for (const auto& swap : swaps) {
        const std::string& x = swap.first;
        const bool hard = swap.second;
        at_every_operation([&](int round, std::uint64_t k) {
            std::string docs = "C:\\Users\\Ana\\Docs-" + std::to_string(round);
            pc.put_file(docs + "\\a.txt", "mine a");
            pc.put_file(docs + "\\sub\\c.txt", "mine c");
            pc.put_file(docs + "\\sub\\deeper\\b.txt", "mine b");
            std::string dest = "S:\\.uxa-setup\\files\\docs-" + std::to_string(round);
            fs::create_directories(pc.host(dest));
            if (k)
                sim::swap_after_held_operation(k, [&] {
                    swap_for_link(pc.host(x.empty() ? docs : docs + "\\" + x), pc.host(x.empty() ? secret : secret + "\\" + x),
                                  hard);
                });
            auto tally = copy_folder(docs, dest, {});
            ASSERT_TRUE(tally);
            for (const auto& [rel, bytes] : tree(pc.host(dest)))
                EXPECT_EQ(bytes.find("secret"), std::string::npos) << rel << " copied with " << x << " swapped after " << k;
            EXPECT_EQ(tree(pc.host(secret)), before) << x << " swapped after " << k;
        });
    }
}

TEST(HeldSwaps, DeleteTreeRemovesLinksAsThemselves) {
    test::SimPc pc;
    const std::string victim = "C:\\Victim";
    pc.put_file(victim + "\\keep.txt", "mine");
    pc.put_file(victim + "\\inner\\keep.txt", "mine too");
    const auto before = tree(pc.host(victim));
    for (const std::string x : {"", "inner", "inner\\keep.txt", "keep.txt"}) {
        at_every_operation([&](int round, std::uint64_t k) {
            std::string work = "C:\\Users\\Ana\\AppData\\Local\\Temp\\work-" + std::to_string(round);
            pc.put_file(work + "\\keep.txt", "scratch");
            pc.put_file(work + "\\inner\\keep.txt", "scratch");
            pc.put_file(work + "\\inner\\more\\x.txt", "scratch");
            if (k)
                sim::swap_after_held_operation(k, [&] {
                    swap_for_link(pc.host(x.empty() ? work : work + "\\" + x), pc.host(x.empty() ? victim : victim + "\\" + x));
                });
            (void)os::delete_tree(work);
            EXPECT_EQ(tree(pc.host(victim)), before) << x << " swapped after " << k;
            if (!k) EXPECT_FALSE(fs::exists(pc.host(work)));
        });
    }
}

}  // namespace
}  // namespace uxa
