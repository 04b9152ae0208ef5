// The installer image, written sector by sector onto the setup partition and
// read back to prove the disk holds exactly the image.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/volume.h"

namespace uxa {

inline constexpr std::size_t kImageChunk = 4u << 20;

// Opens, locks and dismounts the volume; the error is a sentence.
std::expected<os::Volume, std::string> open_setup_volume(std::string_view device, bool write);

// What the copy needs from its run: whether to stop, and where progress goes.
struct ImageHooks {
    std::function<bool()> cancelled;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    std::function<void()> verifying;  // the read-back begins
    // For tests that use a plain file as the volume (Wine): a file can't report
    // a volume's length, and nothing there enforces unbuffered alignment.
    std::optional<std::uint64_t> length = std::nullopt;  // stands in for the volume's own
    std::function<void(const void* buffer, std::uint64_t offset, std::size_t n)> transfer = nullptr;  // sees each transfer
};

// Copies size bytes of the image at image_path onto the volume at device and
// reads them back; success when the read-back's SHA-256 equals sha256.
std::expected<void, std::string> copy_image_to_volume(std::string_view image_path, std::uint64_t size,
                                                      std::string_view sha256, std::string_view device,
                                                      const ImageHooks& hooks);

}  // namespace uxa
