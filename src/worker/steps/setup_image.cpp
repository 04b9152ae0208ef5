// The image step. Five stages overlap on threads of their own: the image is
// read without the system's cache into a ring of chunks; each chunk is hashed
// and written at the same time from the same buffer, so the bytes on the disk
// are the bytes that were hashed; each written chunk is read back and hashed
// on the second core while the next ones are written.
#include "worker/steps/setup_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/block_source.h"
#include "image/verify.h"
#include "os/hash.h"
#include "runner/runner.h"
#include "survey/disk.h"
#include "util/text.h"
#include "worker/steps.h"
#include "worker/steps/chunk_stages.h"
#include "worker/steps/partition_scripts.h"

namespace uxa {

namespace {

constexpr std::size_t kSlots = 4;      // image chunks between the read and the write
constexpr std::size_t kBackSlots = 2;  // chunks between the read-back and its hash
enum Stage : std::size_t { read_image, hash_image, write_volume, read_back, hash_back };

std::size_t round_up(std::size_t n) { return (n + os::kVolumeAlign - 1) / os::kVolumeAlign * os::kVolumeAlign; }

class Copy {
public:
    Copy(const os::ExclusiveFile& image, os::Volume& volume, std::uint64_t size, const ImageHooks& hooks)
        : image_(image), volume_(volume), size_(size), hooks_(hooks) {
        for (std::size_t i = 0; i < kSlots; ++i) slots_.push_back(os::aligned_buffer(kImageChunk));
        for (std::size_t i = 0; i < kBackSlots; ++i) back_.push_back(os::aligned_buffer(kImageChunk));
    }

    std::uint64_t chunks() const { return (size_ + kImageChunk - 1) / kImageChunk; }

    std::vector<ChunkStage> stages() {
        return {
            {[this](std::uint64_t c) { return read(c); }, {{hash_image, kSlots}, {write_volume, kSlots}}, "image.read"},
            {[this](std::uint64_t c) { return hash(image_hash_, slot(c), c); }, {{read_image, 0}}, "image.hash"},
            {[this](std::uint64_t c) { return write(c); }, {{read_image, 0}}, "image.write"},
            {[this](std::uint64_t c) { return read_written(c); }, {{write_volume, 0}, {hash_back, kBackSlots}},
             "image.read_back"},
            {[this](std::uint64_t c) { return hash(back_hash_, back_slot(c), c); }, {{read_back, 0}}, "image.hash_back"},
        };
    }

    // One measure for the whole step: the bytes written, read back and hashed
    // (the read-back trails the write by a few chunks), so it only grows.
    std::expected<void, std::string> watch(const std::vector<std::uint64_t>& done) {
        if (hooks_.cancelled()) return std::unexpected(std::string(kCancelled));
        if (!verifying_ && std::min(done[hash_image], done[write_volume]) == chunks()) {
            verifying_ = true;
            hooks_.verifying();
        }
        if (done[hash_back] > checked_) {
            checked_ = done[hash_back];
            hooks_.progress(bytes_until(checked_), size_);
        }
        return {};
    }

    std::string image_digest() { return os::to_hex(image_hash_.finish()); }
    std::string back_digest() { return os::to_hex(back_hash_.finish()); }

private:
    std::uint64_t offset(std::uint64_t c) const { return c * kImageChunk; }
    std::size_t bytes(std::uint64_t c) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(kImageChunk, size_ - offset(c)));
    }
    std::uint64_t bytes_until(std::uint64_t c) const { return std::min<std::uint64_t>(offset(c), size_); }
    std::byte* slot(std::uint64_t c) { return slots_[c % kSlots].get(); }
    std::byte* back_slot(std::uint64_t c) { return back_[c % kBackSlots].get(); }

    std::expected<void, std::string> read(std::uint64_t c) {
        std::size_t n = bytes(c), padded = round_up(n);
        auto got = image_.read_at(offset(c), slot(c), padded);
        if (!got) return std::unexpected("Reading the Uxa image stopped (" + got.error() + ").");
        if (*got < n) return std::unexpected(std::string("Writing the setup partition stopped short."));
        std::memset(slot(c) + n, 0, padded - n);  // the padding, and whatever the file holds past the image
        return {};
    }

    std::expected<void, std::string> hash(os::Sha256& sha, const std::byte* buffer, std::uint64_t c) {
        sha.update(buffer, bytes(c));  // the padding is not the image's
        return {};
    }

    std::expected<void, std::string> write(std::uint64_t c) {
        std::size_t padded = round_up(bytes(c));
        if (hooks_.transfer) hooks_.transfer(true, slot(c), offset(c), padded);
        auto wrote = volume_.write_at(offset(c), slot(c), padded);
        if (!wrote) return std::unexpected("Writing the setup partition failed (" + wrote.error() + ").");
        if (*wrote < padded) return std::unexpected(std::string("Writing the setup partition stopped short."));
        return {};
    }

    std::expected<void, std::string> read_written(std::uint64_t c) {
        std::size_t padded = round_up(bytes(c));
        if (hooks_.transfer) hooks_.transfer(false, back_slot(c), offset(c), padded);
        auto got = volume_.read_at(offset(c), back_slot(c), padded);
        if (!got) return std::unexpected("Reading the setup partition back failed (" + got.error() + ")");
        if (*got < padded) return std::unexpected(std::string("Reading the setup partition back stopped short."));
        return {};
    }

    const os::ExclusiveFile& image_;
    os::Volume& volume_;
    std::uint64_t size_;
    const ImageHooks& hooks_;
    std::vector<os::AlignedBuffer> slots_, back_;
    os::Sha256 image_hash_, back_hash_;
    bool verifying_ = false;
    std::uint64_t checked_ = 0;  // chunks read back and hashed, as last reported
};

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
    // One handle for the write and the read-back: the volume stays locked from
    // the first chunk to the last check.
    auto volume = open_setup_volume(device, true);
    if (!volume) return std::unexpected(volume.error());
    auto length = hooks.length ? std::expected<std::uint64_t, std::string>(*hooks.length) : volume->length();
    if (!length) return std::unexpected("Couldn't measure the setup partition (" + length.error() + ").");
    if (size > *length)
        return std::unexpected("The setup partition holds " + std::to_string(*length) + " bytes; the image needs " +
                               std::to_string(size) + ".");
    auto image = open_install_image(std::string(image_path));
    if (!image) return std::unexpected(image.error());

    Copy copy(*image, *volume, size, hooks);
    auto ran = run_chunk_stages(copy.stages(), copy.chunks(), [&](const auto& done) { return copy.watch(done); });
    if (!ran) return ran;
    if (!iequals_ascii(copy.image_digest(), sha256)) return std::unexpected(std::string(kImageMismatch));
    if (!iequals_ascii(copy.back_digest(), sha256))
        return std::unexpected(
            std::string("The installer didn't read back the same as it was written. The disk may be failing."));
    return {};
}

std::expected<std::string, std::string> setup_device(const RunContext& ctx) {
    const std::string none = "The setup partition has no volume to write to.";
    if (!ctx.journal.setup_guid) return std::unexpected(none);
    auto record = read_answer<std::optional<PartInfo>>(partition_script::partition_record(
        std::to_string(ctx.journal.disk.value_or(0)), ps_quote(*ctx.journal.setup_guid)));
    if (!record || !*record) return std::unexpected(none);
    for (const auto& path : (*record)->access_paths)
        if (path.starts_with("\\\\?\\Volume{")) return path.ends_with('\\') ? path.substr(0, path.size() - 1) : path;
    return std::unexpected(none);
}

std::expected<IsoImage, std::string> open_setup_image(std::string_view device, std::uint64_t size) {
    auto volume = open_setup_volume(device, false);
    if (!volume) return std::unexpected(volume.error());
    auto shared = std::make_shared<os::Volume>(std::move(*volume));
    return open_iso(block_source(
        [shared](std::uint64_t offset, void* buffer, std::size_t n) { return shared->read_at(offset, buffer, n); }, size));
}

StepResult write_image(RunContext& ctx) {
    auto device = setup_device(ctx);
    if (!device) return std::unexpected(device.error());
    const auto& image = ctx.order.image;
    // Once all is written, the phase left is named on every progress line, so
    // the figures don't replace it while it runs.
    const char* checking = "Checking what was written";
    bool written = false;
    ImageHooks hooks{[&] { return ctx.cancelled(); },
                     [&](std::uint64_t done, std::uint64_t total) {
                         ctx.progress("image", done, total, written ? checking : "");
                     },
                     [&] {
                         written = true;
                         ctx.detail("image", checking);
                     }};
    if (auto copied = copy_image_to_volume(image.path, image.size, image.sha256, *device, hooks); !copied)
        return std::unexpected(copied.error());
    // The start-up step's handover follows the image's menu, as the partition holds it.
    auto iso = open_setup_image(*device, image.size);
    if (!iso) return std::unexpected(iso.error());
    auto inspected = inspect_install_image(*iso);
    if (!inspected) return std::unexpected(inspected.error());
    ctx.journal.image_door = inspected->image_door;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    return StepState::done;
}

}  // namespace uxa
