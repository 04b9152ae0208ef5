/*
 * Carries out file and folder operations for the simulated PC, taking Windows-style paths. When
 * held_child finds a path inside a folder kept by hold_folder, the call goes to that HeldFolder.
 * Otherwise sim::host_path maps the path to a host file and POSIX calls do the work. Writes,
 * flushes and renames are reported to sim hooks (cached_write, between_write_and_flush, flushed,
 * renamed_through, volume_flushed) at set points. sim::fault can make chosen writes, renames and
 * volume flushes fail before anything is touched.
 */
#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "os/held_folder.h"
#include "os/sim/open_entries.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::sim {

// Takes ownership of fd and closes it on every return. It reads 64 KiB at a time until end of
// file. It fails with too_big only once the bytes read exceed limit, so a file exactly limit bytes
// long is returned whole.
std::expected<std::string, std::string> read_whole(int fd, std::uint64_t limit) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit) {
            ::close(fd);
            return std::unexpected(os::too_big(limit));
        }
    }
    // errno is saved first because close may overwrite it before the read error is reported.
    int saved = errno;
    ::close(fd);
    if (n < 0) return std::unexpected(std::string(std::strerror(saved)));
    return out;
}

}  // namespace uxa::sim

namespace uxa::os {

namespace {
std::string error_text() { return std::strerror(errno); }
}  // namespace

// A path inside a held folder is read through that folder. Otherwise the host file is opened
// read-only and read_whole closes the descriptor.
std::expected<std::string, std::string> read_file(std::string_view path, std::uint64_t limit) {
    if (auto in = held_child(path)) return in->folder->read(in->name, limit);
    int fd = ::open(sim::host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text());
    return sim::read_whole(fd, limit);
}


std::expected<std::string, std::string> read_file(std::string_view path) {
    // The largest uint64 value leaves the size check in read_whole unable to fire.
    return read_file(path, std::numeric_limits<std::uint64_t>::max());
}

namespace {

// The folder's own entry must reach the disk too, or a rename can be lost with it.
std::expected<void, std::string> sync_folder(const std::string& file) {
    // Examples: "/h/a/b.txt" gives "/h/a", "/x" gives "/", and a bare "x" gives ".".
    auto cut = file.find_last_of('/');
    std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text());
    int r = ::fsync(fd);
    // The error text is taken before close, which could change errno.
    std::string e = r != 0 ? error_text() : std::string();
    ::close(fd);
    if (r != 0) return std::unexpected(e);
    return {};
}

// FAT replaces a file in two writes to its folder: the old entry goes, then
// the new name is written. A cut between the two leaves neither name.
std::expected<void, std::string> replace_on_fat(const std::string& tmp, const std::string& target, std::string_view bytes) {
    // The target is unlinked first and then the temporary file. Its synced bytes are not reused:
    // they are written afresh under the target name.
    if (::unlink(target.c_str()) != 0 || ::unlink(tmp.c_str()) != 0) return std::unexpected(error_text());
    sim::between_write_and_flush(target);
    // O_EXCL makes this fail if anything took the target name between the unlink and here.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(error_text());
    // One write call must take every byte; a short write counts as a failure, just as a failed
    // fsync does.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    std::string e = ok ? std::string() : error_text();
    // A close error is reported only when everything before it succeeded, so the first error is
    // the one returned.
    if (::close(fd) != 0 && ok) ok = false, e = error_text();
    if (!ok) return std::unexpected(e);
    sim::flushed(target);
    return sync_folder(target);
}

}  // namespace

// Takes the held-folder route only when path and tmp_path both lie in the same held folder. On the
// host, the order is: make a fresh temporary file, write it fully, fsync, close, rename it over
// the target, then sync the folder. A failure before the rename removes the temporary file and
// leaves the target untouched.
std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes, std::string_view tmp_path) {
    if (auto in = held_child(path))
        if (auto tmp = held_child(tmp_path); tmp && tmp->folder == in->folder) return in->folder->write(in->name, bytes, tmp->name);
    // faults.fail["write journal.json"]: the disk refuses this file, as a full or failing one would.
    if (auto f = sim::fault("write " + sim::leaf_name(path))) return std::unexpected(*f);
    // Both paths are mapped once here and used for every later step.
    std::string target = sim::host_path(path), tmp = sim::host_path(tmp_path);
    // The temporary file is made new: a stale one, or a link left in its place, goes first, as itself.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only one retry is made: if the unlink or the second open fails, the open's error is
    // returned.
    if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(error_text());
    sim::cached_write(tmp);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write returning 0 also counts as failure, which stops the loop from spinning; the
        // partial temporary file is removed.
        if (n <= 0) {
            std::string e = error_text();
            ::close(fd);
            ::unlink(tmp.c_str());
            return std::unexpected(e);
        }
        done += static_cast<std::size_t>(n);
    }
    // This hook gets the target's name, not the temporary file's, even though the bytes just
    // written are the temporary file's.
    sim::between_write_and_flush(target);
    bool synced = ::fsync(fd) == 0;
    if (synced) sim::flushed(tmp);
    std::string e = synced ? std::string() : error_text();
    if (::close(fd) != 0 && synced) {
        synced = false;
        e = error_text();
    }
    // The FAT route is taken only when the target already exists; a brand-new target still goes
    // through rename.
    if (synced && sim::on_fat(target) && ::access(target.c_str(), F_OK) == 0) return replace_on_fat(tmp, target, bytes);
    if (!synced || ::rename(tmp.c_str(), target.c_str()) != 0) {
        // After a successful sync, errno here comes from rename; otherwise e keeps the fsync or
        // close error.
        if (synced) e = error_text();
        ::unlink(tmp.c_str());
        return std::unexpected(e);
    }
    sim::renamed_through(tmp, target);
    // Without this, the rename could be lost even though the file's bytes are on disk.
    return sync_folder(target);
}

std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes) {
    // "C:\\a\\journal.json" gets the temporary file "C:\\a\\journal.json.tmp" next to it, in the
    // same folder.
    return write_file_atomic(path, bytes, std::string(path) + ".tmp");
}

// Both renames write through, as Windows' half asks: the names reach the disk.
std::expected<void, std::string> rename_over(std::string_view from, std::string_view to) {
    // Replaces any existing file named to. The held route applies only when both names are in one
    // held folder. Unlike write_file_atomic, the folder itself is not synced here.
    if (auto in = held_child(from))
        if (auto out = held_child(to); out && out->folder == in->folder) return in->folder->rename(in->name, out->name);
    std::string a = sim::host_path(from), b = sim::host_path(to);
    if (::rename(a.c_str(), b.c_str()) != 0) return std::unexpected(error_text());
    sim::renamed_through(a, b);
    sim::between_write_and_flush(b);
    return {};
}

// Unlike rename_over, this checks for a fault and never goes through a held folder.
// RENAME_NOREPLACE makes the call fail with EEXIST when to already exists, instead of replacing
// it.
std::expected<void, std::string> rename_new(std::string_view from, std::string_view to) {
    // faults.fail["rename notes.txt"]: Windows refuses to rename this entry (in use, say).
    if (auto f = sim::fault("rename " + sim::leaf_name(from))) return std::unexpected(*f);
    std::string a = sim::host_path(from), b = sim::host_path(to);
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0) return std::unexpected(error_text());
    sim::renamed_through(a, b);
    sim::between_write_and_flush(b);
    return {};
}

// A file that is already gone counts as deleted. cached_delete is reported before the unlink, even
// when the unlink then fails.
std::expected<void, std::string> delete_file(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->remove(in->name);
    std::string host = sim::host_path(path);
    sim::cached_delete(host);
    if (::unlink(host.c_str()) != 0 && errno != ENOENT) return std::unexpected(error_text());
    return {};
}

// Makes each prefix that ends at a '/' and then the whole path. "/h/a/b" gives mkdir "/h", "/h/a",
// "/h/a/b". Starting at 1 skips the empty prefix before a leading '/'.
std::expected<void, std::string> create_directories(std::string_view path) {
    std::string host = sim::host_path(path);
    for (std::size_t i = 1; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '/') {
            std::string part = host.substr(0, i);
            // EEXIST is passed over so existing folders are fine; a file in the way is caught by
            // the check below.
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(error_text());
        }
    }
    if (!directory_exists(path)) return std::unexpected(std::string("Not a folder: ") + std::string(path));
    return {};
}

std::expected<void, std::string> remove_empty_directory(std::string_view path) {
    // rmdir refuses a folder that still has entries, so only an empty folder goes.
    if (::rmdir(sim::host_path(path).c_str()) != 0) return std::unexpected(error_text());
    return {};
}

bool file_exists(std::string_view path) {
    // Inside a held folder, a name exists when the folder can report a size for it.
    if (auto in = held_child(path)) return in->folder->file_size(in->name).has_value();
    struct stat st;
    // stat follows links, and only a regular file counts; a folder of that name gives false.
    return ::stat(sim::host_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Unlike file_exists, this never consults held folders.
bool directory_exists(std::string_view path) {
    struct stat st;
    return ::stat(sim::host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->file_size(in->name);
    struct stat st;
    if (::stat(sim::host_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// The file itself, never a link's target nor a second name of another file.
std::expected<int, std::string> open_own(std::string_view path, int flags) {
    // O_CREAT makes a missing file. O_NOFOLLOW makes a link in the last component fail with ELOOP.
    // The fstat check then refuses anything that is not a regular file with exactly one name, and
    // reports it with the same "is a link." text.
    int fd = ::open(sim::host_path(path).c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno == ELOOP ? std::string(path) + " is a link." : error_text());
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return std::unexpected(std::string(path) + " is a link.");
    }
    return fd;
}

}  // namespace

// An existing file is truncated to zero bytes; a missing one is created.
std::expected<void, std::string> create_empty(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->create_empty(in->name);
    sim::cached_write(sim::host_path(path));
    auto fd = open_own(path, O_WRONLY);
    if (!fd) return std::unexpected(fd.error());
    bool ok = ::ftruncate(*fd, 0) == 0;
    std::string e = ok ? std::string() : error_text();
    ::close(*fd);
    if (!ok) return std::unexpected(e);
    return {};
}

std::expected<void, std::string> hold_folder(std::string_view path) {
    // Each folder from the drive's root down, as itself: a host symbolic link is a junction.
    for (std::size_t i = path.find('\\'); i != std::string_view::npos; i = path.find('\\', i + 1)) {
        std::string_view part = path.substr(0, i);
        struct stat st;
        if (part.size() > 2 && ::lstat(sim::host_path(part).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return std::unexpected(std::string(part) + " is a link to another folder.");
    }
    struct stat st;
    if (::lstat(sim::host_path(path).c_str(), &st) != 0) return std::unexpected(error_text());
    if (S_ISLNK(st.st_mode)) return std::unexpected(std::string(path) + " is a link to another folder.");
    if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string(path) + " is not a folder.");
    // If a made-up child name already resolves through held_child, the folder counts as held and
    // isn't opened a second time.
    if (held_child(join_path(path, "x"))) return {};
    auto held = HeldFolder::open(path);
    if (!held) return std::unexpected(held.error());
    keep_held(std::move(*held));
    return {};
}

// Leaves other holding -1, so its destructor closes nothing.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        // The current handle is closed before the other's is taken, so none is leaked.
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::expected<AppendFile, std::string> AppendFile::open(std::string_view path) {
    // Outside a held folder, open_own refuses links and creates a missing file; O_APPEND puts
    // every write at the end.
    if (auto in = held_child(path)) return in->folder->append(in->name);
    auto fd = open_own(path, O_WRONLY | O_APPEND);
    if (!fd) return std::unexpected(fd.error());
    return AppendFile(*fd);
}

namespace {

// readlink on /proc/self/fd/N gives the path the descriptor refers to, without a terminating NUL,
// hence the length n. Failure gives an empty string, and a path of 4096 bytes or more comes back
// cut.
std::string path_of_handle(std::intptr_t handle) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(handle);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// cached_write is reported with the file's current path on every append. The bytes are written in
// one call, so a short write returns false.
bool AppendFile::append(std::string_view bytes) {
    if (handle_ == -1) return false;
    sim::cached_write(path_of_handle(handle_));
    return ::write(static_cast<int>(handle_), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::expected<void, std::string> AppendFile::flush() {
    if (handle_ == -1) return std::unexpected(std::string("The file isn't open."));
    // On failure the flushed hook is not called.
    if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(error_text());
    sim::flushed(path_of_handle(handle_));
    return {};
}

// There is no O_CREAT: the file must already exist and be writable, and a link in the last
// component fails.
std::expected<void, std::string> flush_file(std::string_view path) {
    std::string host = sim::host_path(path);
    int fd = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text());
    bool ok = ::fsync(fd) == 0;
    std::string e = ok ? std::string() : error_text();
    ::close(fd);
    if (!ok) return std::unexpected(e);
    sim::flushed(host);
    return {};
}

// The path is only checked to exist. sync() then flushes every host file system, not just the one
// holding path.
std::expected<void, std::string> flush_volume(std::string_view path) {
    if (auto f = sim::fault("flush_volume")) return std::unexpected(*f);
    std::string host = sim::host_path(path);
    if (::access(host.c_str(), F_OK) != 0) return std::unexpected(error_text());
    ::sync();
    sim::volume_flushed(host);
    return {};
}

}  // namespace uxa::os
