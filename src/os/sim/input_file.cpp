/*
 * Gives read-only access to a file on the host. open turns the simulated path into a host path,
 * refuses a folder and hints sequential reading. read_at fills a buffer with pread at the given
 * offset, so no shared file position moves, and prefetch hints at a range to be read. A move hands
 * the descriptor over and leaves -1 behind, so only one object closes it.
 */
#include "os/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/sim/pc.h"

namespace uxa::os {

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::expected<InputFile, std::string> InputFile::open(std::string_view path) {
    int fd = ::open(sim::host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(e)));
    }
    // The whole file is read once, front to back, as a rule.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(fd);
}

std::expected<std::uint64_t, std::string> InputFile::size() const {
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return static_cast<std::uint64_t>(st.st_size);
}

// Reads until `n` bytes have come or the file ends, and retries on EINTR. A short count means the
// end of the file. For example, a 10-byte file read at offset 8 with n = 4 gives 2.
std::expected<std::size_t, std::string> InputFile::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < n) {
        ssize_t r = ::pread(static_cast<int>(handle_), out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// This is only a hint to the kernel, and its result is ignored.
void InputFile::prefetch(std::uint64_t offset, std::uint64_t n) const {
    ::posix_fadvise(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
}

}  // namespace uxa::os
