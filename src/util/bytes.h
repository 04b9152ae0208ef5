// Little-endian numbers inside a byte string. The caller checks that the
// bytes are there: these read exactly at the offset given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace uxa {

inline std::uint64_t le_bytes(std::string_view b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
inline std::uint16_t le16(std::string_view b, std::size_t at) { return static_cast<std::uint16_t>(le_bytes(b, at, 2)); }
inline std::uint32_t le32(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(le_bytes(b, at, 4)); }
inline std::uint64_t le64(std::string_view b, std::size_t at) { return le_bytes(b, at, 8); }

}  // namespace uxa
