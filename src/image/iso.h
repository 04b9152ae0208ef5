// A reader for ISO 9660 images: primary names only, no Joliet or Rock Ridge.
// Safe on any bytes: every offset and length comes from the image, so each is
// checked, and a damaged image gives an error, never a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/input_file.h"

namespace uxa {

// Reads up to n bytes at an offset; fewer only at the end.
using IsoSource = std::function<std::expected<std::size_t, std::string>(std::uint64_t offset, void* buffer, std::size_t n)>;

struct IsoEntry {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    bool directory = false;
};

struct IsoImage {
    IsoSource source;
    IsoEntry root;
    // GRUB's identifier for the volume, from its modification date ("2026-04-23-10-15-42-00").
    std::optional<std::string> volume_id;
};

inline constexpr std::string_view kIsoNotFound = "not found";

// Errors: "not an ISO 9660 image", "no root directory", or the system's read error.
std::expected<IsoImage, std::string> open_iso(IsoSource source);
// The file must outlive the image.
std::expected<IsoImage, std::string> open_iso(const os::InputFile& file);
// A path with "/" separators; the error is kIsoNotFound or a read error.
std::expected<IsoEntry, std::string> iso_lookup(const IsoImage& image, std::string_view path);
// The file's bytes; nothing when the path is missing or names a folder. A file
// bigger than limit is an error, never read into memory.
std::expected<std::optional<std::string>, std::string> iso_read_file(
    const IsoImage& image, std::string_view path, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace uxa
