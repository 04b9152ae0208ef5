// Measuring a folder of 200,000 files: measure_folder against `du -s` on the
// same tree, warm cache, best of several runs each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench_support.h"
#include "survey/folders.h"

extern char** environ;

namespace {

using bench::seconds;

constexpr int kTop = 20, kMiddle = 10, kLeaf = 25, kFilesPerLeaf = 40;  // 200,000 files in 5,220 folders

bool make_tree(const std::string& root) {
    if (bench::tree_is_made(root)) return true;
    ::mkdir(root.c_str(), 0755);
    unsigned n = 0;
    for (int a = 0; a < kTop; ++a) {
        std::string da = root + "/folder " + std::to_string(a);
        ::mkdir(da.c_str(), 0755);
        for (int b = 0; b < kMiddle; ++b) {
            std::string db = da + "/album " + std::to_string(b);
            ::mkdir(db.c_str(), 0755);
            for (int c = 0; c < kLeaf; ++c) {
                std::string dc = db + "/set " + std::to_string(c);
                ::mkdir(dc.c_str(), 0755);
                for (int f = 0; f < kFilesPerLeaf; ++f, ++n) {
                    std::string file = dc + "/file " + std::to_string(f) + ".dat";
                    // Sizes from 0 to about 12 KB, written so that every file takes real room.
                    if (!bench::write_file(file, (n * 2654435761u) % 12289)) return false;
                }
            }
        }
    }
    bench::mark_tree_made(root);
    return true;
}

int run_du(const std::string& root) {
    std::string du = "du", s = "-s";
    std::string dir = root;
    char* argv[] = {du.data(), s.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (::posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : "/tmp/uxa-bench-folder-walk";
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!make_tree(root)) {
        std::perror("making the tree");
        return 1;
    }
    uxa::Folder folder;
    folder.id = "documents";
    folder.path = root;  // a host path: the simulated listing takes it as it is
    std::atomic<bool> stop = false;
    uxa::measure_folder(folder, {}, stop);  // warms the cache for both
    run_du(root);

    // Turn about, so that other load on the machine falls on both alike.
    double ours = 1e9, du = 1e9;
    for (int i = 0; i < runs; ++i) {
        ours = std::min(ours, seconds([&] {
            uxa::Folder f = folder;
            uxa::measure_folder(f, {}, stop);
            folder = f;
        }));
        du = std::min(du, seconds([&] { run_du(root); }));
    }
    std::printf("tree %s: %llu files, %llu entries, %llu bytes (best of %d, warm cache)\n", root.c_str(),
                static_cast<unsigned long long>(folder.files), static_cast<unsigned long long>(folder.entries),
                static_cast<unsigned long long>(folder.bytes), runs);
    std::printf("measure_folder: %.3f s\n", ours);
    std::printf("du -s:          %.3f s\n", du);
    std::printf("ratio ours/du:  %.2f\n", ours / du);
    return folder.files == 200000 ? 0 : 1;
}
