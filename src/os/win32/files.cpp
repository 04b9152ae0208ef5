/*
 * Windows file operations: reading, atomic writing through a temporary file and a rename,
 * deleting, making folders, appending and flushing. Many functions first ask held_child whether
 * the path lies in a held folder and, if so, hand the work to that folder by name; otherwise they
 * act on the path through long_path. open_own and remove_entry open with
 * FILE_FLAG_OPEN_REPARSE_POINT, so a link is handled as itself and not followed. AppendFile owns a
 * raw handle kept as an integer, with -1 meaning none, and moves pass it on.
 */
#include "os/files.h"

#include "os/held_folder.h"
#include "os/win32/wide.h"

#include <limits>

namespace uxa::os {

namespace {

// Others may read, write and delete while our handle is open, so an open doesn't fail just because
// someone else holds the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::unexpected<std::string> failure() { return std::unexpected(win::last_error()); }

// Gives INVALID_FILE_ATTRIBUTES when the path can't be queried; callers test for it first.
DWORD attributes(std::string_view path) { return GetFileAttributesW(win::long_path(path).c_str()); }

// Removes the entry itself, a link as a link (a folder only when empty).
bool remove_entry(const std::wstring& path) {
    // DELETE access is all that's needed; BACKUP_SEMANTICS lets a folder be opened too, and
    // OPEN_REPARSE_POINT opens a link rather than its target.
    HANDLE h = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Marks the entry for deletion; it goes once every handle to it is closed, at the latest our
    // CloseHandle when no one else holds it.
    FILE_DISPOSITION_INFO gone{TRUE};
    BOOL ok = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
    return ok;
}

// The file itself, made when missing: a link, a folder or a second name of
// another file is refused, so nothing elsewhere is ever written through it.
HANDLE open_own(std::string_view path, DWORD access, std::string& error) {
    // OPEN_ALWAYS makes the file when missing and opens it when present.
    HANDLE h = CreateFileW(win::long_path(path).c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win::last_error();
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point, a folder, or a file with more than one hard link is refused; all three get
    // the same "is a link." message.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1) {
        CloseHandle(h);
        error = std::string(path) + " is a link.";
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

std::expected<std::string, std::string> read_file(std::string_view path, std::uint64_t limit) {
    // Inside a held folder the read goes by name through that folder, with the same limit.
    if (auto in = held_child(path)) return in->folder->read(in->name, limit);
    HANDLE h = CreateFileW(win::long_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure();
    std::string out;
    char buf[65536];
    DWORD n = 0;
    BOOL ok;
    // Reads 64 KiB at a time until ReadFile succeeds with zero bytes, the end of file.
    while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) {
        out.append(buf, n);
        // Checked after each append, so the text may pass the limit by up to one read before
        // failing; e.g. a 200-byte file with limit 100 fails after its first read.
        if (out.size() > limit) {
            CloseHandle(h);
            return std::unexpected(too_big(limit));
        }
    }
    // The error text is taken before CloseHandle, which may change the last error.
    std::string err = ok ? std::string() : win::last_error();
    CloseHandle(h);
    if (!ok) return std::unexpected(err);
    return out;
}

std::expected<std::string, std::string> read_file(std::string_view path) {
    // No limit: the whole file is read.
    return read_file(path, std::numeric_limits<std::uint64_t>::max());
}

std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes, std::string_view tmp) {
    // The held folder is used only when the target and the temporary name are in the same held
    // folder; otherwise the path route below is taken.
    if (auto in = held_child(path))
        if (auto t = held_child(tmp); t && t->folder == in->folder) return in->folder->write(in->name, bytes, t->name);
    // The temporary file is made new: a stale one, or a link left in its place, goes first, as itself.
    std::wstring wtmp = win::long_path(tmp);
    auto make = [&] {
        // CREATE_NEW fails with ERROR_FILE_EXISTS when anything is there, and no sharing keeps
        // others out while it is written.
        return CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE h = make();
    // One retry only: after the existing entry is removed as itself, creation is tried once more,
    // and a second failure is returned.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && remove_entry(wtmp)) h = make();
    if (h == INVALID_HANDLE_VALUE) return failure();
    // Takes the write or flush error before closing, then deletes the partial temporary file so
    // none is left behind.
    auto give_up = [&] {
        std::string err = win::last_error();
        CloseHandle(h);
        DeleteFileW(win::long_path(tmp).c_str());
        return std::unexpected(err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // WriteFile takes a DWORD count, so bytes go in pieces of at most 1 GiB; done moves by
        // what was actually written.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) return give_up();
        done += n;
    }
    // The rename below writes through; the bytes it puts in place must be on the disk first.
    if (!FlushFileBuffers(h)) return give_up();
    CloseHandle(h);
    // The rename replaces the target, so readers see either the old file or the whole new one.
    return rename_over(tmp, path);
}

std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes) {
    // The temporary name sits beside the target, e.g. "a.json" uses "a.json.tmp".
    return write_file_atomic(path, bytes, std::string(path) + ".tmp");
}

std::expected<void, std::string> rename_over(std::string_view from, std::string_view to) {
    if (auto in = held_child(from))
        if (auto out = held_child(to); out && out->folder == in->folder) return in->folder->rename(in->name, out->name);
    // REPLACE_EXISTING overwrites the target; WRITE_THROUGH returns only once the move is on the
    // disk.
    if (!MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failure();
    return {};
}

std::expected<void, std::string> rename_new(std::string_view from, std::string_view to) {
    // Without REPLACE_EXISTING the move fails when the target already exists.
    if (!MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return failure();
    return {};
}

std::expected<void, std::string> delete_file(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->remove(in->name);
    if (!DeleteFileW(win::long_path(path).c_str())) {
        DWORD e = GetLastError();
        // A file or folder already missing counts as success, so deleting twice is no error.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return std::unexpected(win::error_text(e));
    }
    return {};
}

std::expected<void, std::string> create_directories(std::string_view path) {
    std::string p(path);
    // Separators are made backslashes so the scan below finds each level.
    for (auto& c : p)
        if (c == '/') c = '\\';
    // Starts at 3 to pass a drive root like "C:\", then creates each prefix that ends before a
    // backslash and finally the whole path; e.g. "C:\a\b" creates "C:\a", then "C:\a\b".
    for (std::size_t i = 3; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '\\') continue;
        std::string part = p.substr(0, i);
        if (!CreateDirectoryW(win::long_path(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return failure();
    }
    // ERROR_ALREADY_EXISTS also comes from a file of that name, so this confirms a folder is
    // really there.
    if (!directory_exists(path)) return std::unexpected("Not a folder: " + p);
    return {};
}

std::expected<void, std::string> remove_empty_directory(std::string_view path) {
    if (!RemoveDirectoryW(win::long_path(path).c_str())) return failure();
    return {};
}

bool file_exists(std::string_view path) {
    // Inside a held folder, existing means the folder can give the name's size.
    if (auto in = held_child(path)) return in->folder->file_size(in->name).has_value();
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(std::string_view path) {
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->file_size(in->name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win::long_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    // Joins the two 32-bit halves into one 64-bit size.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::expected<void, std::string> create_empty(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->create_empty(in->name);
    std::string error;
    HANDLE h = open_own(path, GENERIC_WRITE, error);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(error);
    // The handle starts at offset zero, so this cuts an existing file down to empty.
    bool ok = SetEndOfFile(h);
    if (!ok) error = win::last_error();
    CloseHandle(h);
    if (!ok) return std::unexpected(error);
    return {};
}

std::expected<void, std::string> hold_folder(std::string_view path) {
    // join_path(path, "x") probes for a child; if held_child finds one, the folder is held already
    // and nothing is done.
    if (held_child(join_path(path, "x"))) return {};
    auto held = HeldFolder::open(path);
    if (!held) return std::unexpected(held.error());
    keep_held(std::move(*held));
    return {};
}

// The source is left at -1 so only one destructor closes the handle.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        // The handle held before is closed so it isn't lost when the other's is taken.
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<AppendFile, std::string> AppendFile::open(std::string_view path) {
    if (auto in = held_child(path)) return in->folder->append(in->name);
    // FILE_APPEND_DATA alone makes every write land at the current end of file.
    std::string error;
    // FILE_READ_ATTRIBUTES is what open_own's GetFileInformationByHandle check needs on this
    // handle.
    HANDLE h = open_own(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, error);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(error);
    return AppendFile(reinterpret_cast<std::intptr_t>(h));
}

bool AppendFile::append(std::string_view bytes) {
    if (handle_ == -1) return false;
    DWORD n = 0;
    // True only when one call wrote every byte; a short write returns false.
    return WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

std::expected<void, std::string> AppendFile::flush() {
    if (handle_ == -1) return std::unexpected(std::string("The file isn't open."));
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return failure();
    return {};
}

namespace {

// Writes out what the handle's file or volume holds in the cache, then lets go of it.
std::expected<void, std::string> flush_and_close(HANDLE h) {
    // The flush error text is taken before the handle is closed.
    bool ok = FlushFileBuffers(h);
    std::string err = ok ? std::string() : win::last_error();
    CloseHandle(h);
    if (!ok) return std::unexpected(err);
    return {};
}

}  // namespace

std::expected<void, std::string> flush_file(std::string_view path) {
    // FlushFileBuffers needs a handle opened for writing; OPEN_REPARSE_POINT flushes a link
    // itself, not its target.
    HANDLE h = CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure();
    return flush_and_close(h);
}

// FlushFileBuffers on the volume itself writes out every file's cached bytes
// and names there; it needs the volume opened for writing, so an elevated run.
std::expected<void, std::string> flush_volume(std::string_view path) {
    wchar_t root[MAX_PATH], volume[MAX_PATH];
    // First the mount root holding the path, then that mount's volume name, which ends in a
    // backslash.
    if (!GetVolumePathNameW(win::long_path(path).c_str(), root, MAX_PATH) ||
        !GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH))
        return failure();
    std::wstring device = volume;
    // The trailing backslash is dropped so the open names the volume device, not its root folder.
    if (!device.empty() && device.back() == L'\\') device.pop_back();
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure();
    return flush_and_close(h);
}

}  // namespace uxa::os
