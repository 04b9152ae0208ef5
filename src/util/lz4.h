// The LZ4 block format (one block, no frame), decoded within bounds.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace uxa {

// Decodes one block that must give exactly `size` bytes. A size above `limit`,
// or above what the input could possibly hold (255 bytes per input byte), is
// refused before anything is allocated; so is any malformed block.
std::expected<std::string, std::string> lz4_decode_block(std::string_view block, std::size_t size, std::size_t limit);

}  // namespace uxa
