/*
 * Picks the highest drive letter, from Z down to G, that Windows isn't using.
 */
#include "worker/esp_letter.h"

#include "os/drives.h"

namespace uxa {

std::optional<char> free_esp_letter() {
    std::uint32_t used = os::logical_drives();
    for (char l = 'Z'; l >= 'G'; --l)
        if (!(used & (1u << (l - 'A')))) return l;
    return std::nullopt;
}

}  // namespace uxa
