#include "worker/steps/setup_image.h"

#include <algorithm>
#include <cstring>

#include "os/hash.h"
#include "os/input_file.h"
#include "runner/runner.h"
#include "survey/disk.h"
#include "util/text.h"
#include "worker/steps.h"
#include "worker/steps/partition_scripts.h"

namespace uxa {

namespace {

std::uint64_t round_up(std::uint64_t n) { return (n + os::kVolumeAlign - 1) / os::kVolumeAlign * os::kVolumeAlign; }

std::expected<void, std::string> write_pass(const os::InputFile& image, os::Volume& volume, std::uint64_t size,
                                            std::byte* buffer, const ImageHooks& hooks) {
    for (std::uint64_t at = 0; at < size;) {
        if (hooks.cancelled()) return std::unexpected(std::string(kCancelled));
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kImageChunk, size - at));
        auto got = image.read_at(at, buffer, n);
        if (!got) return std::unexpected("Writing the setup partition failed (" + got.error() + ").");
        if (*got < n) return std::unexpected(std::string("Writing the setup partition stopped short."));
        std::size_t padded = static_cast<std::size_t>(round_up(n));
        std::memset(buffer + n, 0, padded - n);
        if (hooks.transfer) hooks.transfer(buffer, at, padded);
        auto wrote = volume.write_at(at, buffer, padded);
        if (!wrote) return std::unexpected("Writing the setup partition failed (" + wrote.error() + ").");
        if (*wrote < padded) return std::unexpected(std::string("Writing the setup partition stopped short."));
        at += n;
        hooks.progress(at, size);
    }
    return {};
}

std::expected<std::string, std::string> read_back(os::Volume& volume, std::uint64_t size, std::byte* buffer,
                                                  const ImageHooks& hooks) {
    os::Sha256 hash;
    for (std::uint64_t at = 0; at < size;) {
        if (hooks.cancelled()) return std::unexpected(std::string(kCancelled));
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kImageChunk, size - at));
        std::size_t padded = static_cast<std::size_t>(round_up(n));
        if (hooks.transfer) hooks.transfer(buffer, at, padded);
        auto got = volume.read_at(at, buffer, padded);
        if (!got) return std::unexpected("Reading the setup partition back failed (" + got.error() + ")");
        if (*got < padded) return std::unexpected(std::string("Reading the setup partition back stopped short."));
        hash.update(buffer, n);  // the padding is not the image's
        at += n;
        hooks.progress(at, size);
    }
    return os::to_hex(hash.finish());
}

}  // namespace

std::expected<os::Volume, std::string> open_setup_volume(std::string_view device, bool write) {
    auto v = os::Volume::open(device, write);
    if (v) return std::move(*v);
    if (v.error().stage == os::VolumeFailure::Stage::lock)
        return std::unexpected("Couldn't lock the setup partition (" + v.error().detail + ").");
    return std::unexpected("Couldn't open the setup partition (" + v.error().detail + ").");
}

std::expected<void, std::string> copy_image_to_volume(std::string_view image_path, std::uint64_t size,
                                                      std::string_view sha256, std::string_view device,
                                                      const ImageHooks& hooks) {
    auto buffer = os::aligned_buffer(kImageChunk);
    {
        auto volume = open_setup_volume(device, true);
        if (!volume) return std::unexpected(volume.error());
        auto length = hooks.length ? std::expected<std::uint64_t, std::string>(*hooks.length) : volume->length();
        if (!length) return std::unexpected("Couldn't measure the setup partition (" + length.error() + ").");
        if (size > *length)
            return std::unexpected("The setup partition holds " + std::to_string(*length) + " bytes; the image needs " +
                                   std::to_string(size) + ".");
        auto image = os::InputFile::open(image_path);
        if (!image) return std::unexpected("Writing the setup partition failed (" + image.error() + ").");
        if (auto w = write_pass(*image, *volume, size, buffer.get(), hooks); !w) return w;
    }
    hooks.verifying();
    auto volume = open_setup_volume(device, false);
    if (!volume) return std::unexpected(volume.error());
    auto digest = read_back(*volume, size, buffer.get(), hooks);
    if (!digest) return std::unexpected(digest.error());
    if (!iequals_ascii(*digest, sha256))
        return std::unexpected(
            std::string("The installer didn't read back the same as it was written. The disk may be failing."));
    return {};
}

StepResult write_image(RunContext& ctx) {
    const std::string none = "The setup partition has no volume to write to.";
    if (!ctx.journal.setup_guid) return std::unexpected(none);
    auto record = read_answer<std::optional<PartInfo>>(partition_script::partition_record(
        std::to_string(ctx.journal.disk.value_or(0)), ps_quote(*ctx.journal.setup_guid)));
    if (!record || !*record) return std::unexpected(none);
    std::string device;
    for (const auto& path : (*record)->access_paths)
        if (path.starts_with("\\\\?\\Volume{")) {
            device = path;
            break;
        }
    if (device.empty()) return std::unexpected(none);
    if (device.ends_with('\\')) device.pop_back();

    const auto& image = ctx.order.image;
    ImageHooks hooks{[&] { return ctx.cancelled(); },
                     [&](std::uint64_t done, std::uint64_t total) { ctx.progress("image", done, total); },
                     [&] { ctx.detail("image", "Checking what was written"); }};
    auto copied = copy_image_to_volume(image.path, image.size, image.sha256, device, hooks);
    if (!copied) return std::unexpected(copied.error());
    return StepState::done;
}

}  // namespace uxa
