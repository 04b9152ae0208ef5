// libFuzzer target for reading GRUB's prefix and start-up script out of an
// EFI image: the PE headers, the module section and the FAT memdisk.
#include <cstdint>
#include <string_view>

#include "image/grub_start.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto start = uxa::read_grub_start(std::string_view(reinterpret_cast<const char*>(data), size));
    if (start) (void)start->script.size();
    return 0;
}
