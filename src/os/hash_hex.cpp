/*
 * Turns a SHA-256 digest into 64 lower-case hex digits, and hashes a whole byte string in one
 * Sha256 pass.
 */
#include "os/hash.h"

namespace uxa::os {

std::string to_hex(const std::array<std::uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto b : digest) {
        // High nibble first: byte 0xA5 gives "a5".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return to_hex(h.finish());
}

}  // namespace uxa::os
