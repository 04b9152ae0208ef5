// An ISO source over a device that moves only whole aligned blocks: the setup
// partition, or the image file as the worker reads it, without the system's
// cache. Reads stop at the image's end: nothing beyond it was ever checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "image/iso.h"

namespace uxa {

// Reads n bytes at offset (offset, n and buffer aligned for unbuffered access);
// fewer only at the device's end.
using BlockRead = std::function<std::expected<std::size_t, std::string>(std::uint64_t offset, void* buffer, std::size_t n)>;

IsoSource block_source(BlockRead read, std::uint64_t end);

}  // namespace uxa
