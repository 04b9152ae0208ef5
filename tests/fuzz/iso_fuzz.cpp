// libFuzzer target for the ISO 9660 reader. The input is the image from
// sector 16 on (the sectors before it read as zeros), so small inputs reach
// the volume descriptor, the root and the directories behind it.
#include <cstdint>
#include <cstring>
#include <string>

#include "image/iso.h"

namespace {

constexpr std::uint64_t kFront = 16 * 2048;

const char* const kPaths[] = {
    "casper", "EFI/BOOT/BOOTX64.EFI", "EFI/BOOT/GRUBX64.EFI", "EFI/BOOT/MMX64.EFI", "boot/grub/grub.cfg",
    "a/b/c/d/e/f", "/", "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = [data, size](std::uint64_t offset, void* buffer, std::size_t n) -> std::expected<std::size_t, std::string> {
        std::uint64_t end = kFront + size;
        if (offset >= end) return 0;
        std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t zeros = offset < kFront ? static_cast<std::size_t>(std::min<std::uint64_t>(got, kFront - offset)) : 0;
        std::memset(out, 0, zeros);
        if (got > zeros) std::memcpy(out + zeros, data + (offset + zeros - kFront), got - zeros);
        return got;
    };
    auto iso = uxa::open_iso(uxa::IsoSource(source));
    if (!iso) return 0;
    for (const char* path : kPaths) {
        auto entry = uxa::iso_lookup(*iso, path);
        auto bytes = uxa::iso_read_file(*iso, path);
        if (entry && !entry->directory && bytes && (!*bytes || (*bytes)->size() != entry->size)) __builtin_trap();
    }
    return 0;
}
