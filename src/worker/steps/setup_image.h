// The installer image, written sector by sector onto the setup partition and
// read back to prove the disk holds exactly the image. Once the read-back
// matched, the partition is the one source of the image for every later step:
// the person's copy may move, change or go.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/iso.h"
#include "os/volume.h"
#include "worker/context.h"

namespace uxa {

inline constexpr std::size_t kImageChunk = 4u << 20;

inline constexpr const char* kImageMismatch =
    "The Uxa image doesn't match its checksum, so Setup won't use it. Download it again.";

// Opens, locks and dismounts the volume; the error is a sentence.
std::expected<os::Volume, std::string> open_setup_volume(std::string_view device, bool write);

// What the copy needs from its run. cancelled and progress are called on the
// caller's thread, between chunks.
struct ImageHooks {
    std::function<bool()> cancelled;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;  // bytes written and read back
    std::function<void()> verifying;  // the write is done; what remains is the read-back
    // For tests that use a plain file as the volume (Wine): a file can't report
    // a volume's length, and nothing there enforces unbuffered alignment.
    std::optional<std::uint64_t> length = std::nullopt;  // stands in for the volume's own
    // Sees each transfer to (write) or from the volume, on the thread that makes it.
    std::function<void(bool write, const void* buffer, std::uint64_t offset, std::size_t n)> transfer = nullptr;
};

// Copies size bytes of the image at image_path onto the volume at device,
// hashing the very bytes it writes, and reads them back as they land. Fails
// with kImageMismatch when what was written doesn't hash to sha256, and with
// the failing-disk sentence when the read-back differs.
[[nodiscard]] std::expected<void, std::string> copy_image_to_volume(std::string_view image_path, std::uint64_t size,
                                                      std::string_view sha256, std::string_view device,
                                                      const ImageHooks& hooks);

// The setup partition's device ("\\?\Volume{guid}"), from the journal's setup_guid.
std::expected<std::string, std::string> setup_device(const RunContext& ctx);

// The image as the setup partition holds it (locked for reading while the
// result lives), cut at its size: what lies beyond was never checked.
std::expected<IsoImage, std::string> open_setup_image(std::string_view device, std::uint64_t size);

}  // namespace uxa
