#include "os/volume.h"

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Control codes from the public reference (winioctl.h).
constexpr DWORD kLockVolume = 0x00090018;         // FSCTL_LOCK_VOLUME
constexpr DWORD kDismountVolume = 0x00090020;     // FSCTL_DISMOUNT_VOLUME
constexpr DWORD kAllowExtendedDasd = 0x00090083;  // FSCTL_ALLOW_EXTENDED_DASD_IO
constexpr DWORD kGetLengthInfo = 0x0007405C;      // IOCTL_DISK_GET_LENGTH_INFO

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The volume is opened for overlapped I/O, so that the copy's writer and its
// read-back reach the device at the same time: on a handle without it, Windows
// runs one transfer at a time. Each call waits for its own transfer, on an
// event of its own.
class Pending {
public:
    explicit Pending(std::uint64_t offset) {
        ov_.Offset = static_cast<DWORD>(offset);
        ov_.OffsetHigh = static_cast<DWORD>(offset >> 32);
        ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Pending() {
        if (ov_.hEvent) CloseHandle(ov_.hEvent);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    OVERLAPPED* get() { return &ov_; }
    // The bytes moved once the call that started it returned ok.
    bool finish(HANDLE h, BOOL started, DWORD& moved) {
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        return GetOverlappedResult(h, &ov_, &moved, TRUE) != 0;
    }

private:
    OVERLAPPED ov_{};
};

bool control(HANDLE h, DWORD code, void* out = nullptr, DWORD out_size = 0) {
    DWORD returned = 0;
    Pending p(0);
    return p.finish(h, DeviceIoControl(h, code, nullptr, 0, out, out_size, nullptr, p.get()), returned);
}

}  // namespace

std::expected<Volume, VolumeFailure> Volume::open(std::string_view device, bool write) {
    using Stage = VolumeFailure::Stage;
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileW(win::wide(device).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(VolumeFailure{Stage::open, win::last_error()});
    Volume v(reinterpret_cast<std::intptr_t>(h));
    v.write_ = write;
    if (!control(h, kLockVolume)) return std::unexpected(VolumeFailure{Stage::lock, win::last_error()});
    // Neither is needed on a volume without a file system; both may fail there.
    (void)control(h, kDismountVolume);
    (void)control(h, kAllowExtendedDasd);
    return v;
}

std::expected<std::uint64_t, std::string> Volume::length() const {
    LARGE_INTEGER length{};
    if (!control(as_handle(handle_), kGetLengthInfo, &length, sizeof length)) return std::unexpected(win::last_error());
    return static_cast<std::uint64_t>(length.QuadPart);
}

std::expected<std::size_t, std::string> Volume::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        Pending p(offset + done);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30)), wrote = 0;
        HANDLE h = as_handle(handle_);
        if (!p.finish(h, WriteFile(h, static_cast<const char*>(data) + done, chunk, nullptr, p.get()), wrote))
            return std::unexpected(win::last_error());
        if (wrote == 0) break;
        done += wrote;
    }
    return done;
}

std::expected<std::size_t, std::string> Volume::read_at(std::uint64_t offset, void* buffer, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        Pending p(offset + done);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30)), got = 0;
        HANDLE h = as_handle(handle_);
        if (!p.finish(h, ReadFile(h, static_cast<char*>(buffer) + done, chunk, nullptr, p.get()), got)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF) break;
            return std::unexpected(win::error_text(e));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void Volume::close() {
    // Closing the handle also releases the lock.
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

}  // namespace uxa::os
