// Copying a folder of 20,000 small files: the files step's copy (the survey's
// walk, a cancel check before every file, the system's copy through the
// simulated PC's seam) against `cp -r` of the same host tree, warm cache,
// best of several runs each. Goal: no slower than 1.2 times cp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.h"
#include "worker/steps/copy_folder.h"

extern char** environ;

namespace {

using bench::seconds;

constexpr int kFolders = 40, kFilesPerFolder = 500;  // 20,000 files

bool make_tree(const std::string& root) {
    if (bench::tree_is_made(root)) return true;
    std::filesystem::create_directories(root);
    for (int a = 0; a < kFolders; ++a) {
        std::string dir = root + "/album " + std::to_string(a);
        ::mkdir(dir.c_str(), 0755);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::string file = dir + "/note " + std::to_string(f) + ".txt";
            if (!bench::write_file(file, 100 + (a * kFilesPerFolder + f) % 3000)) return false;
        }
    }
    bench::mark_tree_made(root);
    return true;
}

void run_cp(const std::string& from, const std::string& to) {
    std::string cp = "cp", r = "-r", a = from, b = to;
    char* argv[] = {cp.data(), r.data(), a.data(), b.data(), nullptr};
    pid_t pid;
    int status = -1;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : "/tmp/uxa-bench-folder-copy";
    std::string source = base + "/source";
    if (!make_tree(source)) {
        std::fprintf(stderr, "can't make the tree under %s\n", base.c_str());
        return 1;
    }
    // The program's side sees host paths as they are (no simulated PC is needed for them).
    ::unsetenv("UXA_SIM");
    std::string state = base + "/state";
    std::filesystem::create_directories(state);
    std::string cancel = state + "/cancel";
    double ours = 1e9, theirs = 1e9;
    std::uint64_t files = 0;
    for (int run = 0; run < 5; ++run) {
        std::filesystem::remove_all(base + "/cp");
        theirs = std::min(theirs, seconds([&] { run_cp(source, base + "/cp"); }));
        std::filesystem::remove_all(base + "/ours");
        std::filesystem::create_directories(base + "/ours");
        uxa::CopyHooks hooks;
        hooks.cancelled = [&] {
            struct stat st;
            return ::stat(cancel.c_str(), &st) == 0;
        };
        ours = std::min(ours, seconds([&] {
            auto t = uxa::copy_folder(source, base + "/ours", hooks);
            files = t ? t->files : 0;
        }));
    }
    std::printf("copy of %llu files: files step %.3f s, cp -r %.3f s, ratio %.2f (goal <= 1.20)\n",
                static_cast<unsigned long long>(files), ours, theirs, ours / theirs);
    return 0;
}
