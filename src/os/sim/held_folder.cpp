// Held folders on the simulated PC: a folder is an open descriptor, every
// child is reached with openat and friends, and O_NOFOLLOW (or
// AT_SYMLINK_NOFOLLOW) keeps a host link, the simulated junction, from being
// followed. Each operation counts for the tests' swaps (held_swap.h).
#include "os/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "os/sim/open_entries.h"
#include "os/sim/held_swap.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::os {

namespace {

// With O_NOFOLLOW, opening a link fails with ELOOP, and with O_DIRECTORY it may fail with ENOTDIR;
// both are reported as a link. Any other errno goes out as its strerror text after the shown name.
// It reads errno, so it has to be called before anything else can change it.
std::unexpected<std::string> failure(std::string_view what) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(std::string(what) + " is a link, or reached through one.");
    return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

// The handle is kept as an intptr_t holding the descriptor, and here it is narrowed back to the
// int that the system calls take.
int fd_of(std::intptr_t h) { return static_cast<int>(h); }

// Where a child lies on the host, for the write cache's bookkeeping only: the
// operation itself goes through the held descriptor.
std::string host_of(const std::string& folder, std::string_view name) { return sim::host_path(join_path(folder, name)); }

// A child's own name: no separators, nothing that climbs out.
bool plain_name(std::string_view name) {
    // Both kinds of slash are refused. For example, "notes.txt" passes, while "a/b", "..\x", "."
    // and "" are all refused, so a name never reaches past the held folder.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos;
}

// O_NOFOLLOW makes a link under `name` fail instead of being followed, and O_CLOEXEC keeps the
// descriptor out of child processes. The caller owns the descriptor that is returned.
std::expected<int, std::string> open_child_dir(int parent, const std::string& name, const std::string& shown) {
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(shown);
    return fd;
}

// A regular file with one name, never a link.
std::expected<int, std::string> open_own(int dir, const std::string& name, int flags, const std::string& shown) {
    // The mode 0644 matters only when O_CREAT is in `flags` and the file is made new. The check
    // runs on the opened descriptor, so it judges what was actually opened. A file with a second
    // hard name (st_nlink above 1) or one that is not regular is closed and refused.
    int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failure(shown);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return std::unexpected(shown + " is a link.");
    }
    return fd;
}

}  // namespace

}  // namespace uxa::os

namespace uxa::sim {

namespace {
// Guards the three values below, because held operations may run on several threads.
std::mutex g_swap_lock;
// g_count counts the operations since the last swap_after_held_operation. g_at is the operation
// the swap waits for, and 0 means none.
std::uint64_t g_count = 0, g_at = 0;
std::function<void()> g_swap;
}  // namespace

// The swap is moved out under the lock and run after it is released, so the swap may itself call
// held operations, which take the lock again, without deadlocking. Because the count passes g_at
// at once, the swap runs once. For example, with n = 3 it runs inside the third call.
void held_operation() {
    std::function<void()> swap;
    {
        std::lock_guard guard(g_swap_lock);
        ++g_count;
        if (g_at != 0 && g_count == g_at) swap = std::move(g_swap);
    }
    if (swap) swap();
}

// Restarts the count, so `n` counts from this call, and replaces any swap still waiting.
void swap_after_held_operation(std::uint64_t n, std::function<void()> swap) {
    std::lock_guard guard(g_swap_lock);
    g_count = 0;
    g_at = n;
    g_swap = std::move(swap);
}

std::uint64_t held_operations() {
    std::lock_guard guard(g_swap_lock);
    return g_count;
}

}  // namespace uxa::sim

namespace uxa::os {

// The moved-from folder is left at -1, so its destructor closes nothing.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) { other.handle_ = -1; }

// The self-move check keeps the folder from closing its own descriptor and then adopting it.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(fd_of(handle_));
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (handle_ != -1) ::close(fd_of(handle_));
}

// The root is opened with a plain open, so a drive letter may be a link. Every level below it goes
// through openat with O_NOFOLLOW, so no link under the root is followed. For example, "C:\Data"
// starts from the host path of "C:\", a path under the PC's folder starts there, and anything else
// starts from "/".
std::expected<HeldFolder, std::string> HeldFolder::open(std::string_view path) {
    // From the drive's root down, each level opened as itself.
    // A drive's folder (its letter may be a link to its volume's), else the PC's own folder.
    bool drive = path.size() >= 2 && path[1] == ':';
    std::string host = sim::host_path(path);
    auto pc = sim::pc_dir();
    std::string root = drive ? sim::host_path(std::string(path.substr(0, 2)) + "\\")
                       : pc && host.starts_with(*pc + "/") ? *pc
                                                           : "/";
    // The host path must lie under the chosen root, or there would be no levels to walk down from
    // it.
    if (!host.starts_with(root)) return std::unexpected(std::string(path) + " is not a folder.");
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(path);
    // For example, root "/pc" with host "/pc/a/b" leaves "/a/b". The leading empty part is
    // skipped, then "a" and "b" are opened in turn.
    std::string_view rest = std::string_view(host).substr(root.size());
    while (!rest.empty()) {
        auto cut = rest.find('/');
        std::string part(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        // The parent is closed whether or not the child opened, so a failure leaves no descriptor
        // open.
        auto next = open_child_dir(fd, part, std::string(path));
        ::close(fd);
        if (!next) return std::unexpected(next.error());
        fd = *next;
    }
    // Only a walk that succeeds counts, and it counts as one operation however many levels it
    // took.
    sim::held_operation();
    return HeldFolder(std::string(path), fd);
}

std::expected<HeldFolder, std::string> HeldFolder::open_folder(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    // This counts even when the open fails, so a test's n includes failed attempts.
    auto fd = open_child_dir(fd_of(handle_), std::string(name), shown);
    sim::held_operation();
    if (!fd) return std::unexpected(fd.error());
    return HeldFolder(shown, *fd);
}

std::expected<HeldFolder, std::string> HeldFolder::make_folder(std::string_view name) const {
    if (!plain_name(name)) return std::unexpected(join_path(path_, name) + " is not a name in " + path_ + ".");
    // An existing entry is accepted here, but open_folder then opens it with O_NOFOLLOW, so a link
    // standing under that name is still refused. A success counts two operations.
    if (::mkdirat(fd_of(handle_), std::string(name).c_str(), 0755) != 0 && errno != EEXIST)
        return failure(join_path(path_, name));
    sim::held_operation();
    return open_folder(name);
}

bool HeldFolder::list(const std::function<void(const DirEntry&)>& each) const {
    bool ok = sim::list_directory_fd(fd_of(handle_), path_, each);
    sim::held_operation();
    return ok;
}

// Hard-linked files are read here, unlike in open_own. The regular-file check is made on the
// opened descriptor, so what is checked is what is read.
std::expected<std::string, std::string> HeldFolder::read(std::string_view name, std::uint64_t limit) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    int fd = ::openat(fd_of(handle_), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    sim::held_operation();
    if (fd < 0) return failure(shown);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(shown + " is not a file.");
    }
    return sim::read_whole(fd, limit);
}

// Replaces the file whole. The temporary file is made exclusively, written, fsynced and closed,
// then renamed over `name`, and the folder is fsynced so the rename lasts. On success it counts
// three operations: after the create, after the close and after the rename.
std::expected<void, std::string> HeldFolder::write(std::string_view name, std::string_view bytes, std::string_view tmp) const {
    if (auto f = sim::fault("write " + sim::leaf_name(name))) return std::unexpected(*f);
    if (!plain_name(name) || !plain_name(tmp)) return std::unexpected(join_path(path_, name) + " is not a name in " + path_ + ".");
    int dir = fd_of(handle_);
    std::string t(tmp);
    // Made new: a stale one, or a link left in its place, goes first, as itself.
    int fd = ::openat(dir, t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // unlinkat removes a stale entry or a link as itself, never what it points to, and the
    // exclusive create is then tried once more.
    if (fd < 0 && errno == EEXIST && ::unlinkat(dir, t.c_str(), 0) == 0)
        fd = ::openat(dir, t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    sim::held_operation();
    if (fd < 0) return failure(join_path(path_, tmp));
    std::string host_tmp = host_of(path_, tmp), host_target = host_of(path_, name);
    // The write cache hears of each stage in turn: the cached write before the bytes,
    // between_write_and_flush after them, flushed after fsync, and renamed_through after the
    // rename.
    sim::cached_write(host_tmp);
    std::size_t done = 0;
    bool ok = true;
    // Short writes are resumed. A return of 0 or -1 stops the loop with ok false.
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok) sim::between_write_and_flush(host_target);
    ok = ok && ::fsync(fd) == 0;
    if (ok) sim::flushed(host_tmp);
    // The error text is taken now, before close can change errno.
    std::string e = ok ? std::string() : std::strerror(errno);
    if (::close(fd) != 0 && ok) ok = false, e = std::strerror(errno);
    sim::held_operation();
    // On any failure the temporary file is removed and `name` is left as it was.
    if (!ok || ::renameat(dir, t.c_str(), dir, std::string(name).c_str()) != 0) {
        if (ok) e = std::strerror(errno);
        (void)::unlinkat(dir, t.c_str(), 0);
        return std::unexpected(e);
    }
    sim::renamed_through(host_tmp, host_target);
    sim::held_operation();
    // If this fsync fails, the error is returned, but the new content is already in place under
    // `name`.
    if (::fsync(dir) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::expected<AppendFile, std::string> HeldFolder::append(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    // open_own refuses a link or a file with a second name, and O_APPEND keeps every write at the
    // end. The descriptor is handed to AppendFile.
    auto fd = open_own(fd_of(handle_), std::string(name), O_WRONLY | O_APPEND | O_CREAT, shown);
    sim::held_operation();
    if (!fd) return std::unexpected(fd.error());
    return AppendFile::adopt(*fd);
}

std::expected<void, std::string> HeldFolder::create_empty(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    sim::cached_write(host_of(path_, name));
    // An existing file of its own is kept but emptied by the ftruncate below. The cache is told
    // before the open.
    auto fd = open_own(fd_of(handle_), std::string(name), O_WRONLY | O_CREAT, shown);
    sim::held_operation();
    if (!fd) return std::unexpected(fd.error());
    bool ok = ::ftruncate(*fd, 0) == 0;
    std::string e = ok ? std::string() : std::strerror(errno);
    ::close(*fd);
    if (!ok) return std::unexpected(e);
    return {};
}

std::expected<void, std::string> HeldFolder::rename(std::string_view from, std::string_view to) const {
    if (!plain_name(from) || !plain_name(to)) return std::unexpected(join_path(path_, from) + " is not a name in " + path_ + ".");
    int dir = fd_of(handle_);
    // Both names lie in the same held folder, so the rename never crosses a link.
    bool ok = ::renameat(dir, std::string(from).c_str(), dir, std::string(to).c_str()) == 0;
    sim::held_operation();
    if (!ok) return failure(join_path(path_, from));
    // Written through, as the unheld rename is.
    sim::renamed_through(host_of(path_, from), host_of(path_, to));
    sim::between_write_and_flush(host_of(path_, to));
    return {};
}

std::expected<void, std::string> HeldFolder::remove(std::string_view name) const {
    if (!plain_name(name)) return std::unexpected(join_path(path_, name) + " is not a name in " + path_ + ".");
    int dir = fd_of(handle_);
    std::string n(name);
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as itself, so the unlink removes the link and not its
    // target. A folder goes through AT_REMOVEDIR. An entry that is missing before or during the
    // removal counts as done, and only a regular file is dropped from the cache.
    bool found = ::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISREG(st.st_mode)) sim::cached_delete(host_of(path_, name));
    bool ok = (!found && errno == ENOENT) ||
              (found && (::unlinkat(dir, n.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT));
    sim::held_operation();
    if (!ok) return std::unexpected(join_path(path_, name) + ": " + std::strerror(errno));
    return {};
}

// The PC and the path as written (ignoring case and the kind of slash): never
// resolved on the disk, where a swapped-in link would give another answer.
std::string held_key(std::string_view folder_path) {
    // For example, "C:/Data" and "c:\DATA" on the same PC give the same key, since the path is
    // lower-cased and each '/' is turned into '\'.
    std::string key = sim::pc_dir().value_or("") + "|" + to_lower_ascii(folder_path);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

std::optional<std::uint64_t> HeldFolder::file_size(std::string_view name) const {
    if (!plain_name(name)) return std::nullopt;
    struct stat st;
    // Returns nothing for a bad name, a missing entry, a link, or anything that is not a regular
    // file.
    bool ok = ::fstatat(fd_of(handle_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    sim::held_operation();
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace uxa::os
