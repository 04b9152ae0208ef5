// libFuzzer target for the firmware load-option parser: any bytes give an
// option or nothing, never a read outside them.
#include <cstdint>
#include <string_view>

#include "startup/firmware_boot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto option = uxa::parse_load_option(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!option) return 0;
    if (option->partition && option->partition->size() != 36) __builtin_trap();
    if (option->path && option->path->find('/') != std::string::npos) __builtin_trap();
    return 0;
}
