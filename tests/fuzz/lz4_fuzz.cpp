// Fuzzes the LZ4 block decoder with liblz4 as the oracle: blocks that liblz4
// makes must decode to their input; mutated and random blocks must never
// crash or read or write out of bounds (built with AddressSanitizer and
// UBSan), and whatever liblz4 decodes exactly, ours decodes the same.
// Usage: lz4_fuzz ITERATIONS [SEED]  (ITERATIONS 0: run until killed)
// Built with UXA_LIBFUZZER, the same checks run under libFuzzer instead
// (scripts/fuzz.sh): its input is a size and a block, or data to compress.
#include <lz4.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "util/lz4.h"

namespace {

std::mt19937_64 rng;

std::size_t pick(std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; }

std::string sample_data() {
    std::string s;
    std::size_t n = pick(4) == 0 ? pick(70000) : pick(600);
    int alphabet = 1 + static_cast<int>(pick(4) == 0 ? 255 : pick(6));
    while (s.size() < n) {
        if (s.size() > 8 && pick(3) == 0) {
            std::size_t from = pick(s.size()), len = 1 + pick(400);
            for (std::size_t i = 0; i < len && s.size() < n; ++i) s += s[from + i % (s.size() - from)];
        } else {
            s += static_cast<char>('a' + pick(alphabet));
        }
    }
    return s;
}

std::string compress(const std::string& data) {
    std::string out(LZ4_compressBound(static_cast<int>(data.size())), '\0');
    int n = LZ4_compress_default(data.data(), out.data(), static_cast<int>(data.size()), static_cast<int>(out.size()));
    out.resize(n > 0 ? n : 0);
    return out;
}

void mutate(std::string& b) {
    int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(6)) {
            case 0:
                if (!b.empty()) b[pick(b.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                if (!b.empty()) b[pick(b.size())] = static_cast<char>(rng());
                break;
            case 2:
                if (!b.empty()) b.resize(pick(b.size()));
                break;
            case 3: b.insert(pick(b.size() + 1), 1, static_cast<char>(pick(2) ? 0xFF : rng())); break;
            case 4:
                if (!b.empty()) b.erase(pick(b.size()), 1 + pick(8));
                break;
            default: b += std::string(1 + pick(8), static_cast<char>(rng())); break;
        }
    }
}

[[noreturn]] void finding(const char* what, std::uint64_t iteration) {
    std::fprintf(stderr, "finding at iteration %llu: %s\n", static_cast<unsigned long long>(iteration), what);
    std::abort();
}

constexpr std::size_t kLimit = 1 << 20;

// liblz4's block decodes to its data.
void check_compressed(const std::string& data, std::uint64_t i) {
    std::string block = compress(data);
    auto good = uxa::lz4_decode_block(block, data.size(), kLimit);
    if (!block.empty() && (!good || *good != data)) finding("a liblz4 block", i);
}

// Any block: the size asked for or an error; and whatever liblz4 decodes
// with exactly `size` room, ours decodes the same. True when ours decoded it.
bool check_block(const std::string& block, std::size_t size, std::uint64_t i) {
    auto ours = uxa::lz4_decode_block(block, size, kLimit);
    if (ours && ours->size() != size) finding("a wrong size", i);
    // liblz4 takes an offset of zero, which the format forbids, and copies nothing real.
    bool zero_offset = !ours && ours.error().ends_with("an offset of zero");
    if (size <= kLimit && !zero_offset) {
        std::string theirs(size, '\0');
        int n = LZ4_decompress_safe(block.data(), theirs.data(), static_cast<int>(block.size()), static_cast<int>(size));
        if (n >= 0 && static_cast<std::size_t>(n) == size && (!ours || *ours != theirs)) {
            std::fprintf(stderr, "block of %zu bytes, size %zu: %s\n", block.size(), size,
                         ours ? "decoded differently" : ours.error().c_str());
            finding("liblz4 decodes what ours doesn't", i);
        }
    }
    return ours.has_value();
}

}  // namespace

#ifdef UXA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (data[0] & 1) {
        check_compressed(rest, 0);
    } else {
        std::size_t want = (std::size_t(data[1]) | std::size_t(data[2]) << 8) * (data[0] & 2 ? 16 : 1);
        (void)check_block(rest, want, 0);
    }
    return 0;
}
#else
int main(int argc, char** argv) {
    std::uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    rng.seed(seed);
    std::uint64_t decoded = 0, refused = 0;
    for (std::uint64_t i = 0; iterations == 0 || i < iterations; ++i) {
        std::string data = sample_data();
        std::string block = pick(8) == 0 ? std::string() : compress(data);
        if (block.empty()) {
            block.resize(pick(300));
            for (auto& c : block) c = static_cast<char>(rng());
        } else {
            check_compressed(data, i);
        }
        mutate(block);
        std::size_t size = pick(3) == 0 ? data.size() : pick(3) == 0 ? pick(kLimit * 2) : pick(data.size() * 2 + 16);
        check_block(block, size, i) ? ++decoded : ++refused;
        if (iterations == 0 && i % 50000 == 0)
            std::fprintf(stderr, "%llu runs, %llu decoded, %llu refused\n", static_cast<unsigned long long>(i),
                         static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(refused));
    }
    std::printf("lz4 fuzz: %llu runs (seed %llu), %llu decoded, %llu refused, no finding\n",
                static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(refused));
    return 0;
}
#endif
