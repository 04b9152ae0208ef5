// libFuzzer target for the account picture's container reader: any bytes give
// the largest embedded JPEG or PNG, which lies inside them, or nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto picture = uxa::picture_in_container(bytes)) {
        if (picture->empty() || bytes.find(*picture) == std::string_view::npos) __builtin_trap();
        if (!uxa::picture_kind(*picture)) __builtin_trap();
    }
    return 0;
}
