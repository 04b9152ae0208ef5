// SHA-crypt at 656000 rounds: hash_password against libcrypt's crypt() with the same setting.
#include <crypt.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "transfer/password_hash.h"

namespace {

// Keeps the shortest wall time over the runs. With zero runs it returns 1e9 and never calls f.
template <class F>
double best_of(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string password = "correct horse battery";
    std::string ours_hash;
    // Only the hash from the last run is kept; it is both the source of the setting and the value
    // compared at the end.
    double ours = best_of(runs, [&] { ours_hash = uxa::hash_password(password); });
    // The same setting: rounds and salt taken from our own hash.
    std::string setting = ours_hash.substr(0, 34);
    std::string theirs_hash;
    double theirs = best_of(runs, [&] {
        // A zeroed crypt_data on every run, so nothing from an earlier call carries into crypt_r's
        // work.
        struct crypt_data data {};
        theirs_hash = crypt_r(password.c_str(), setting.c_str(), &data);
    });
    std::printf("setting %s (best of %d)\n", setting.c_str(), runs);
    std::printf("hash_password:  %.3f s\n", ours);
    std::printf("crypt():        %.3f s\n", theirs);
    std::printf("ratio ours/crypt: %.2f%s\n", ours / theirs, ours_hash == theirs_hash ? "" : "  (HASHES DIFFER)");
    // Exit status 1 when the two hashes differ, so the benchmark also checks that the results
    // agree.
    return ours_hash == theirs_hash ? 0 : 1;
}
