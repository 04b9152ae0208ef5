// The account-picture container search on the worst case for a search per start:
// repeated JPEG starts with no end marker, and PNG signatures with no end chunk,
// from 64 KiB up to the 32 MiB bound. Prints seconds per size; the search is
// one pass, so the time grows with the size, not its square.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "transfer/picture.h"

int main() {
    for (std::size_t kib : {64u, 128u, 256u, 1024u, 8192u, 32768u}) {
        std::string starts;
        while (starts.size() + 3 <= kib * 1024) starts += "\xFF\xD8\xFF";
        std::string signatures;
        while (signatures.size() + 8 <= kib * 1024) signatures += std::string("\x89PNG\r\n\x1A\n", 8);
        double jpeg = bench::seconds([&] { (void)uxa::picture_in_container(starts); });
        double png = bench::seconds([&] { (void)uxa::picture_in_container(signatures); });
        std::printf("%6zu KiB: JPEG starts %.4f s, PNG signatures %.4f s\n", kib, jpeg, png);
    }
    return 0;
}
