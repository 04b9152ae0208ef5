// The image step's copy and read-back against its own bottleneck, measured in the same run:
//   disk part  = `dd oflag=direct` (the image onto a file) + `dd iflag=direct` of that file
//                + `dd iflag=direct` of the image (all on one disk here)
//   hash part  = two SHA-256 passes at `openssl speed -evp sha256`'s 16 KiB rate over the cores
//                the two passes can use (at most 2)
// The copy runs twice a round: the image read without the system's cache (as the worker opens it)
// and through the cache (as it lies after the window's check), so the two can be weighed.
//   bench_setup_partition IMAGE [rounds]
// The raw volume is a file of a scratch simulated PC beside the image.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

double timed(const std::string& cmd) {
    auto start = Clock::now();
    run(cmd);
    return seconds_since(start);
}

void write_pc(const std::string& pc, std::uint64_t size, bool cached) {
    std::ofstream(pc + "/pc.json") << R"({"format": 1, "changes": 0, )" << (cached ? R"("image_reads": "cached", )" : "")
                                   << R"("disks": [{"number": 0, "partitions": [)" << R"({"guid": "{)" << kGuid
                                   << R"(}", "size": )" << size + (1u << 20) << "}]}]}\n";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [rounds]\n", argv[0]);
        return 2;
    }
    std::string image = fs::absolute(argv[1]).string();
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::uint64_t size = fs::file_size(image);
    std::string pc = fs::path(image).parent_path().string() + "/bench-pc";
    fs::create_directories(pc + "/raw");
    ::setenv("UXA_SIM", pc.c_str(), 1);
    std::string raw = pc + "/raw/" + kGuid + ".img", theirs_file = pc + "/dd.img";
    std::string device = std::string("\\\\?\\Volume{") + kGuid + "}";
    std::string digest = run("openssl dgst -sha256 -r '" + image + "'").substr(0, 64);
    unsigned cores = std::min(2u, std::max(1u, std::thread::hardware_concurrency()));
    double gb = static_cast<double>(size) / 1e9;

    std::vector<double> direct_ratio, cached_ratio;
    long rss_before = peak_rss_kib();
    for (int i = 0; i < rounds; ++i) {
        double rate = std::atof(run("openssl speed -evp sha256 -bytes 16384 -seconds 2 2>/dev/null | awk '/^sha256/ "
                                    "{ sub(/k$/, \"\", $2); print $2 }'")
                                    .c_str()) * 1000;
        double read = timed("dd if='" + image + "' of=/dev/null bs=4M iflag=direct status=none");
        fs::remove(theirs_file);
        double write = timed("dd if='" + image + "' of='" + theirs_file + "' bs=4M oflag=direct status=none");
        double back = timed("dd if='" + theirs_file + "' of=/dev/null bs=4M iflag=direct status=none");
        fs::remove(theirs_file);
        double disk = read + write + back, hash = 2 * static_cast<double>(size) / rate / cores;
        double bottleneck = std::max(disk, hash);
        std::string load = run("cut -d' ' -f1-3 /proc/loadavg");
        if (!load.empty() && load.back() == '\n') load.pop_back();
        std::printf("round %d (load %s)\n", i + 1, load.c_str());
        std::printf("  disk part %.2f s (direct write %.2f + direct read-back %.2f + direct image read %.2f); "
                    "hash part %.2f s (2 x %.2f GB at %.0f MB/s over %u cores)\n",
                    disk, write, back, read, hash, gb, rate / 1e6, cores);
        for (bool cached : {false, true}) {
            write_pc(pc, size, cached);
            if (cached) run("cat '" + image + "' > /dev/null");  // as the window's check leaves it
            fs::remove(raw);
            uxa::ImageHooks hooks{[] { return false; }, [](std::uint64_t, std::uint64_t) {}, [] {}};
            auto start = Clock::now();
            auto r = uxa::copy_image_to_volume(image, size, digest, device, hooks);
            double ours = seconds_since(start);
            if (!r) {
                std::fprintf(stderr, "copy failed: %s\n", r.error().c_str());
                return 1;
            }
            (cached ? cached_ratio : direct_ratio).push_back(ours / bottleneck);
            std::printf("  image read %s: %.2f s, %.3f of the bottleneck (%.2f s)\n",
                        cached ? "through the cache" : "without the cache", ours, ours / bottleneck, bottleneck);
        }
    }
    std::printf("image %.2f GiB; median of %d rounds: without the cache %.3f, through the cache %.3f of the bottleneck "
                "(goal <= 1.2)\n",
                static_cast<double>(size) / (1u << 30), rounds, median(direct_ratio), median(cached_ratio));
    std::printf("peak memory: %ld KiB (before the runs %ld KiB)\n", peak_rss_kib(), rss_before);
    fs::remove_all(pc);
    return 0;
}
