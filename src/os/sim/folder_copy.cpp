// Copies on the simulated PC: both folders are opened once and every file is
// copied relative to them by the kernel (copy_file_range), so a file costs
// two opens, the copy and two closes. As on Windows, a name the target
// already holds in any case is never replaced nor doubled: the names there
// are read once per target and kept up to date with what this copy makes.
#include "os/folder_copy.h"
#include "os/files.h"
#include "os/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "os/names.h"
#include "os/sim/held_swap.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"

namespace uxa::os {

namespace {

std::unexpected<std::string> failure(std::string_view what) {
    return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

// copy_file_range can't cross some file systems; plain reads and writes can.
bool copy_by_hand(int in, int out) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

bool copy_contents(int in, int out) {
    for (bool first = true;; first = false) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n < 0) return first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL) && copy_by_hand(in, out);
    }
}

// The names in each open target, by its handle, as Windows compares them.
std::mutex g_names_lock;
std::map<int, std::set<std::string>> g_names;

std::set<std::string> names_in(int folder) {
    std::set<std::string> out;
    int fd = ::dup(folder);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (fd >= 0) ::close(fd);
        return out;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(name_key(e->d_name));
    ::closedir(d);
    return out;
}

// Whether the target holds the name in any case; with `add`, it does afterwards.
bool holds(int folder, std::string_view name, bool add) {
    std::lock_guard lock(g_names_lock);
    auto it = g_names.find(folder);
    if (it == g_names.end()) it = g_names.emplace(folder, names_in(folder)).first;
    std::string key = name_key(name);
    bool held = it->second.contains(key);
    if (add) it->second.insert(std::move(key));
    return held;
}

}  // namespace

FolderCopy::FolderCopy(FolderCopy&& other) noexcept
    : from_(std::move(other.from_)), to_(std::move(other.to_)), from_handle_(other.from_handle_), to_handle_(other.to_handle_) {
    other.from_handle_ = other.to_handle_ = -1;
}

FolderCopy& FolderCopy::operator=(FolderCopy&& other) noexcept {
    if (this != &other) {
        close();
        from_ = std::move(other.from_);
        to_ = std::move(other.to_);
        from_handle_ = other.from_handle_;
        to_handle_ = other.to_handle_;
        other.from_handle_ = other.to_handle_ = -1;
    }
    return *this;
}

FolderCopy::~FolderCopy() { close(); }

void FolderCopy::close() {
    if (from_handle_ != -1) ::close(static_cast<int>(from_handle_));
    if (to_handle_ != -1) {
        std::lock_guard lock(g_names_lock);
        g_names.erase(static_cast<int>(to_handle_));
        ::close(static_cast<int>(to_handle_));
    }
    from_handle_ = to_handle_ = -1;
}

std::expected<FolderCopy, std::string> FolderCopy::open(const HeldFolder& from, std::string_view to) {
    FolderCopy c;
    c.from_ = from.path();
    c.to_ = to;
    c.from_handle_ = ::fcntl(static_cast<int>(from.handle()), F_DUPFD_CLOEXEC, 0);
    if (c.from_handle_ < 0) return failure(from.path());
    c.to_handle_ = ::open(sim::host_path(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (c.to_handle_ < 0) return failure(to);
    return c;
}

std::expected<void, std::string> FolderCopy::copy(std::string_view name) {
    std::string n(name);
    int in = ::openat(static_cast<int>(from_handle_), n.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    sim::held_operation();
    if (in < 0) return failure(n);
    // A second name of a file elsewhere is no file of this folder's.
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(in);
        return std::unexpected(n + " is a link.");
    }
    int target = static_cast<int>(to_handle_);
    if (holds(target, n, false)) {
        ::close(in);
        errno = EEXIST;
        return failure(n);
    }
    // Windows' copy leaves the new bytes in the cache.
    sim::cached_write(sim::host_path(os::join_path(to_, n)));
    int out = ::openat(target, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out >= 0) (void)holds(target, n, true);
    if (out < 0) {
        auto f = failure(n);
        ::close(in);
        return f;
    }
    bool ok = copy_contents(in, out);
    int error = ok ? 0 : errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        sim::file_point("copied", os::join_path(to_, n));
        return {};
    }
    errno = error;
    return failure(n);
}

std::expected<void, std::string> FolderCopy::make_folder(std::string_view name) {
    std::string n(name);
    int target = static_cast<int>(to_handle_);
    // Already there in any case: a folder is fine (its files go into it), anything else isn't.
    if (holds(target, n, false)) {
        if (!directory_exists(join_path(to_, n))) {
            errno = EEXIST;
            return failure(n);
        }
        return {};
    }
    if (::mkdirat(target, n.c_str(), 0755) != 0 && errno != EEXIST) return failure(n);
    (void)holds(target, n, true);
    return {};
}

}  // namespace uxa::os
