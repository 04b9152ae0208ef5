// Raw access to a volume: the setup partition is written and read back sector
// by sector, bypassing the file system and the system's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace uxa::os {

// Unbuffered transfers start, end and sit in memory on this boundary.
inline constexpr std::size_t kVolumeAlign = 4096;

// What went wrong while opening: the device itself, or taking the lock.
struct VolumeFailure {
    enum class Stage { open, lock } stage = Stage::open;
    std::string detail;  // the system's text
};

class Volume {
public:
    Volume() = default;
    Volume(Volume&& other) noexcept { *this = std::move(other); }
    Volume& operator=(Volume&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            length_ = other.length_;
            write_ = other.write_;
            other.handle_ = -1;
        }
        return *this;
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    ~Volume() { close(); }

    // Opens a volume device ("\\?\Volume{guid}") with write-through and no
    // buffering, locks it, dismounts it and allows access beyond the file
    // system's end (failures of the last two are ignored).
    static std::expected<Volume, VolumeFailure> open(std::string_view device, bool write);
    // The volume's length in bytes (IOCTL_DISK_GET_LENGTH_INFO).
    std::expected<std::uint64_t, std::string> length() const;
    // Offset, size and buffer address must be multiples of kVolumeAlign.
    std::expected<std::size_t, std::string> write_at(std::uint64_t offset, const void* data, std::size_t n);
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, void* buffer, std::size_t n);
    bool is_open() const { return handle_ != -1; }
    void close();

private:
    explicit Volume(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
    std::uint64_t length_ = 0;  // the simulated PC's partition size; Windows asks the device
    bool write_ = false;
};

// A buffer aligned for unbuffered volume access.
struct AlignedDelete {
    void operator()(std::byte* p) const;
};
using AlignedBuffer = std::unique_ptr<std::byte[], AlignedDelete>;
AlignedBuffer aligned_buffer(std::size_t size);

}  // namespace uxa::os
