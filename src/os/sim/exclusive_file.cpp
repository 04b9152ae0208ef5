// The simulated PC has no share modes: the file is only opened without the
// host's cache where its file system allows, and unaligned reads are refused
// as Windows refuses them on a file opened without buffering.
#include "os/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "os/sim/pc.h"
#include "os/volume.h"

namespace uxa::os {

namespace {
// faults.fail.exclusive_read: every read of a file opened this way fails with
// that text. Read once at the open, not for each chunk.
std::mutex g_faults_mutex;
std::map<int, std::string> g_read_faults;  // by open descriptor

std::optional<std::string> read_fault(int fd) {
    std::lock_guard lock(g_faults_mutex);
    auto it = g_read_faults.find(fd);
    if (it == g_read_faults.end()) return std::nullopt;
    return it->second;
}
}  // namespace

std::expected<ExclusiveFile, ExclusiveFailure> ExclusiveFile::open(std::string_view path) {
    std::string host = sim::host_path(path);
    auto pc = sim::load_pc();
    // pc.json "image_reads": "cached" plays an open that goes through the
    // system's cache, for the benches that weigh the two.
    bool cached = pc && pc->is_object() && pc->contains("image_reads") && (*pc)["image_reads"] == "cached";
    // The file itself: a host link (a link the person's account left there) is refused.
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (cached ? 0 : O_DIRECT));
    if (fd < 0 && errno == EINVAL) fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // tmpfs and the like
    if (fd < 0 && errno == ELOOP) return std::unexpected(ExclusiveFailure{false, "it is a link to another file"});
    if (fd < 0) return std::unexpected(ExclusiveFailure{false, std::strerror(errno)});
    struct stat st {};
    int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (e) {
        ::close(fd);
        return std::unexpected(ExclusiveFailure{false, std::strerror(e)});
    }
    if (auto f = pc ? sim::fault(*pc, "exclusive_read") : std::nullopt) {
        std::lock_guard lock(g_faults_mutex);
        g_read_faults[fd] = *f;
    }
    return ExclusiveFile(fd);
}

std::expected<std::uint64_t, std::string> ExclusiveFile::size() const {
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, std::string> ExclusiveFile::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
    if (offset % kVolumeAlign || n % kVolumeAlign || reinterpret_cast<std::uintptr_t>(buffer) % kVolumeAlign)
        return std::unexpected(std::string("The parameter is incorrect."));
    if (auto f = read_fault(static_cast<int>(handle_))) return std::unexpected(*f);
    std::size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < n) {
        ssize_t r = ::pread(static_cast<int>(handle_), out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(std::string(std::strerror(errno)));
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        if (got % kVolumeAlign) break;  // the file's end: a direct read stops at it
    }
    return got;
}

void ExclusiveFile::close() {
    if (handle_ == -1) return;
    {
        std::lock_guard lock(g_faults_mutex);
        g_read_faults.erase(static_cast<int>(handle_));
    }
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace uxa::os
