#include <cstdint>
#include <cstdio>

#include "survey/survey.h"

namespace uxa {

namespace {
constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
}

std::string format_size(std::uint64_t bytes) {
    char buf[48];
    if (bytes < kGiB) {
        std::uint64_t mib = (bytes + kMiB / 2) / kMiB;
        std::snprintf(buf, sizeof buf, "%llu MB", static_cast<unsigned long long>(mib < 1 ? 1 : mib));
    } else if (bytes < 100 * kGiB) {
        // Tenths of a GiB, rounded to nearest, in integers so no float rounding creeps in.
        std::uint64_t tenths = (bytes * 10 + kGiB / 2) / kGiB;
        std::snprintf(buf, sizeof buf, "%llu.%llu GB", static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
    } else {
        std::uint64_t gib = bytes / kGiB + (bytes % kGiB >= kGiB / 2 ? 1 : 0);
        std::snprintf(buf, sizeof buf, "%llu GB", static_cast<unsigned long long>(gib));
    }
    return buf;
}

std::uint64_t minimum_free(std::uint64_t image_size) {
    constexpr std::uint64_t extra = 512 * kMiB + 63 * kGiB;
    std::uint64_t image_mib = image_size / kMiB + (image_size % kMiB ? 1 : 0);
    if (image_mib > (UINT64_MAX - extra) / kMiB) return UINT64_MAX;  // an absurd image size needs more than any disk
    return image_mib * kMiB + extra;
}

}  // namespace uxa
