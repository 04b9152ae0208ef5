// Writing the setup partition and reading it back, against the floor that
// bench/install_speed.sh uses too: `dd if=IMAGE of=FILE bs=4M oflag=direct`
// followed by `dd if=FILE iflag=direct bs=4M | openssl dgst -sha256`.
//   bench_setup_partition IMAGE [runs]
// The raw volume is a file of a scratch simulated PC beside the image.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "worker/steps/setup_image.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::peak_rss_kib;
using bench::seconds_since;

constexpr const char* kGuid = "5e7a0000-0000-4000-8000-00000000be01";

std::string run(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [runs]\n", argv[0]);
        return 2;
    }
    std::string image = fs::absolute(argv[1]).string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 2;
    std::uint64_t size = fs::file_size(image);
    std::string pc = fs::path(image).parent_path().string() + "/bench-pc";
    fs::create_directories(pc + "/raw");
    std::ofstream(pc + "/pc.json") << R"({"format": 1, "changes": 0, "disks": [{"number": 0, "partitions": [)"
                                   << R"({"guid": "{)" << kGuid << R"(}", "size": )" << size + (1u << 20) << "}]}]}\n";
    ::setenv("UXA_SIM", pc.c_str(), 1);
    std::string raw = pc + "/raw/" + kGuid + ".img", theirs_file = pc + "/dd.img";
    std::string device = std::string("\\\\?\\Volume{") + kGuid + "}";

    double best_ours = 1e9, best_theirs = 1e9, best_dd = 0, best_dgst = 0;
    std::string digest;
    long rss_before = peak_rss_kib();
    for (int i = 0; i < runs; ++i) {
        fs::remove(theirs_file);
        auto start = Clock::now();
        run("dd if='" + image + "' of='" + theirs_file + "' bs=4M oflag=direct status=none");
        double dd = seconds_since(start);
        start = Clock::now();
        digest = run("dd if='" + theirs_file + "' iflag=direct bs=4M status=none | openssl dgst -sha256 -r").substr(0, 64);
        double dgst = seconds_since(start);
        if (dd + dgst < best_theirs) best_theirs = dd + dgst, best_dd = dd, best_dgst = dgst;

        fs::remove(raw);
        uxa::ImageHooks hooks{[] { return false; }, [](std::uint64_t, std::uint64_t) {}, [] {}};
        start = Clock::now();
        auto r = uxa::copy_image_to_volume(image, size, digest, device, hooks);
        double ours = seconds_since(start);
        if (!r) {
            std::fprintf(stderr, "copy failed: %s\n", r.error().c_str());
            return 1;
        }
        best_ours = std::min(best_ours, ours);
    }
    double gib = static_cast<double>(size) / (1u << 30);
    std::printf("image %.2f GiB, best of %d\n", gib, runs);
    std::printf("floor (dd oflag=direct, then dd iflag=direct | openssl dgst): %.2f s (%.2f + %.2f)\n", best_theirs,
                best_dd, best_dgst);
    std::printf("write + read-back:              %.2f s (%.0f MiB/s each way)\n", best_ours, 2 * gib * 1024 / best_ours);
    std::printf("ratio ours/floor: %.3f\n", best_ours / best_theirs);
    std::printf("peak memory: %ld KiB (before the runs %ld KiB)\n", peak_rss_kib(), rss_before);
    fs::remove_all(pc);
    return 0;
}
