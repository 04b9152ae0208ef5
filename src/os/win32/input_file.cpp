/*
 * Reads a file by position on Windows. open makes a read handle that shares read, write and delete
 * with others; InputFile owns it and closes it on destruction or when replaced by a move, with -1
 * meaning none. read_at passes each offset in an OVERLAPPED, so it doesn't rely on the file
 * position, and size asks the handle for the current length.
 */
#include "os/input_file.h"

#include "os/win32/wide.h"

namespace uxa::os {

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(as_handle(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
}

std::expected<InputFile, std::string> InputFile::open(std::string_view path) {
    HANDLE h = CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(win::last_error());
    return InputFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::uint64_t, std::string> InputFile::size() const {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(as_handle(handle_), &n)) return std::unexpected(win::last_error());
    return static_cast<std::uint64_t>(n.QuadPart);
}

std::expected<std::size_t, std::string> InputFile::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < n) {
        std::uint64_t at = offset + got;
        OVERLAPPED ov{};
        // The 64-bit offset is split in two: 0x100000005 gives Offset 5 and OffsetHigh 1.
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30)), read = 0;
        if (!ReadFile(as_handle(handle_), out + got, chunk, &read, &ov)) {
            DWORD e = GetLastError();
            // Reading at or past the end gives ERROR_HANDLE_EOF; the count read so far is
            // returned, possibly short.
            if (e == ERROR_HANDLE_EOF) break;
            return std::unexpected(win::error_text(e));
        }
        if (read == 0) break;
        got += read;
    }
    return got;
}

// The file is opened for sequential scan, so the cache manager already reads
// ahead of the reader in the background.
void InputFile::prefetch(std::uint64_t, std::uint64_t) const {}

}  // namespace uxa::os
