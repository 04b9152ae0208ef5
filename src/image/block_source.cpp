/*
 * Turns a reader of whole aligned blocks into a byte-addressed ISO source. Each request is served
 * from one 256 KiB window, which is fetched again from an aligned offset only when the wanted byte
 * lies outside it. No read passes end.
 */
#include "image/block_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "os/volume.h"

namespace uxa {

namespace {

constexpr std::size_t kWindow = 256 * 1024;

// The last window read, so that the directory walk's small reads cost one
// transfer for many records.
struct Window {
    BlockRead read;
    std::uint64_t end;
    os::AlignedBuffer buffer = os::aligned_buffer(kWindow);
    std::uint64_t at = 0;
    std::size_t have = 0;

    std::expected<std::size_t, std::string> get(std::uint64_t offset, void* out, std::size_t n) {
        if (offset >= end) return std::size_t{0};
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
        std::size_t copied = 0;
        while (copied < n) {
            std::uint64_t pos = offset + copied;
            if (pos < at || pos >= at + have) {
                // With an alignment of 4096, a read at 10000 fetches the window from 8192.
                at = pos / os::kVolumeAlign * os::kVolumeAlign;
                // have is zeroed before the read, so a failed read leaves no window that claims
                // bytes at the new offset.
                have = 0;
                auto got = read(at, buffer.get(), kWindow);
                if (!got) return std::unexpected(got.error());
                have = *got;
                if (pos >= at + have) break;  // the device ends first
            }
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - copied, at + have - pos));
            std::memcpy(static_cast<char*>(out) + copied, buffer.get() + (pos - at), take);
            copied += take;
        }
        return copied;
    }
};

}  // namespace

IsoSource block_source(BlockRead read, std::uint64_t end) {
    // Copies of the returned source share this one window.
    auto window = std::make_shared<Window>(Window{std::move(read), end});
    return [window](std::uint64_t offset, void* buffer, std::size_t n) { return window->get(offset, buffer, n); };
}

}  // namespace uxa
