// verify_image on a large image against `openssl dgst -sha256` on the same file.
//   bench_verify_image FILE [runs]      UXA_BENCH_COLD=1 drops the page cache before each run (root).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "image/verify.h"

namespace {

using bench::Clock;
using bench::peak_rss_kib;
using bench::seconds_since;

// Does nothing unless UXA_BENCH_COLD is set. sync first writes out dirty pages so they can be
// dropped. Writing 3 drops the page cache together with dentries and inodes, which needs root;
// without root the write fails quietly and the cache stays warm.
void maybe_drop_cache() {
    if (!std::getenv("UXA_BENCH_COLD")) return;
    std::system("sync");
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// With -r, openssl prints the hex digest first, so the first 64 characters are the SHA-256. The
// cache drop happens before start, so took covers only openssl.
std::string openssl_digest(const std::string& path, double& took) {
    maybe_drop_cache();
    auto start = Clock::now();
    std::string cmd = "openssl dgst -sha256 -r '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[256] = {};
    std::string out = p && std::fgets(buf, sizeof buf, p) ? buf : "";
    if (p) ::pclose(p);
    took = seconds_since(start);
    return out.substr(0, 64);
}

// Adds user and system time. For example, 1 s + 500000 µs of user time plus 0.25 s of system time
// gives 1.75. RUSAGE_CHILDREN counts only children that have been waited for, and pclose waits for
// openssl.
double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [runs]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Each best is a separate minimum, so the best wall time and the best CPU time can come from
    // different runs.
    double best_ours = 1e9, best_theirs = 1e9, cpu_ours = 1e9, cpu_theirs = 1e9;
    std::string digest;
    long rss_before = peak_rss_kib();
    int messages = 0;
    bool ready = true;
    for (int i = 0; i < runs; ++i) {
        double theirs = 0, children = cpu_seconds(RUSAGE_CHILDREN);
        digest = openssl_digest(path, theirs);
        best_theirs = std::min(best_theirs, theirs);
        cpu_theirs = std::min(cpu_theirs, cpu_seconds(RUSAGE_CHILDREN) - children);

        std::string phase, accepted;
        // The status callback counts messages and keeps the last phase. The accepted-image
        // callback keeps the accepted digest.
        uxa::ImageHost host{[&](const uxa::Json& m) {
                                ++messages;
                                phase = m["status"]["phase"];
                            },
                            "", [](bool) {}, [](bool) {},
                            [&](const uxa::AcceptedImage& image) { accepted = image.sha256; }, [](const std::string&) {}};
        maybe_drop_cache();
        auto start = Clock::now();
        double self = cpu_seconds(RUSAGE_SELF);
        // The digest openssl just computed is passed in as the expected one.
        uxa::verify_image(host, path, digest, false);
        best_ours = std::min(best_ours, seconds_since(start));
        cpu_ours = std::min(cpu_ours, cpu_seconds(RUSAGE_SELF) - self);
        // Stays true only if every run ends in phase "ready" with the accepted digest equal to
        // openssl's.
        ready = ready && phase == "ready" && accepted == digest;
    }
    std::ifstream f(path, std::ios::ate | std::ios::binary);
    double gib = static_cast<double>(f.tellg()) / (1 << 30);
    std::printf("file %.2f GiB, best of %d%s\n", gib, runs, std::getenv("UXA_BENCH_COLD") ? ", cold cache" : ", warm cache");
    // Rate is GiB × 1024 ÷ seconds; for example, 4 GiB in 8 s is 512 MiB/s.
    std::printf("verify_image:         %.2f s  (%.0f MiB/s), CPU %.2f s  %s\n", best_ours, gib * 1024 / best_ours,
                cpu_ours, ready ? "ready, digest equal" : "NOT READY");
    std::printf("openssl dgst -sha256: %.2f s  (%.0f MiB/s), CPU %.2f s\n", best_theirs, gib * 1024 / best_theirs,
                cpu_theirs);
    std::printf("peak RSS: %ld KiB before, %ld KiB after (%d status messages)\n", rss_before, peak_rss_kib(), messages);
    return ready ? 0 : 1;
}
