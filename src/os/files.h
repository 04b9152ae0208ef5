// Files. Paths are Windows paths (UTF-8, drive letters, backslashes); on the
// simulated PC they map onto the PC's folder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

std::expected<std::string, std::string> read_file(std::string_view path);
// At most limit bytes: a bigger file is an error, never read into memory whole.
// Files another account can write are read this way.
std::expected<std::string, std::string> read_file(std::string_view path, std::uint64_t limit);
// The records programs exchange (journal, order, answers) are a few kilobytes.
inline constexpr std::uint64_t kRecordLimit = 4ull << 20;
// Writes under "<path>.tmp" (or tmp) and renames it over path, so readers never see
// half a file. The bytes and the rename reach the disk before it returns: a
// record that guards a change must survive a power cut right after it.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes);
[[nodiscard]] std::expected<void, std::string> write_file_atomic(std::string_view path, std::string_view bytes, std::string_view tmp);
[[nodiscard]] std::expected<void, std::string> rename_over(std::string_view from, std::string_view to);
// Renames an entry (a link as itself, never what it points at) to a name that
// must be free: an entry already there makes it fail.
[[nodiscard]] std::expected<void, std::string> rename_new(std::string_view from, std::string_view to);
// Missing files are no error.
[[nodiscard]] std::expected<void, std::string> delete_file(std::string_view path);
[[nodiscard]] std::expected<void, std::string> create_directories(std::string_view path);
// Removes a folder only when it is empty.
[[nodiscard]] std::expected<void, std::string> remove_empty_directory(std::string_view path);
bool file_exists(std::string_view path);
bool directory_exists(std::string_view path);
std::optional<std::uint64_t> file_size(std::string_view path);
// Creates an empty file (or truncates an existing one).
[[nodiscard]] std::expected<void, std::string> create_empty(std::string_view path);

// For elevated runs that work in a folder the person can change (their state
// folder): refuses a folder that is a link or is reached through one, and
// holds it until this process ends (a HeldFolder, held_folder.h). From then on
// every file function here that names a file directly in it (read_file,
// write_file_atomic, rename_over, delete_file, file_exists, file_size,
// create_empty, AppendFile::open) acts through the held folder: the path only
// picks the held folder and the child's name, it is never resolved again, and
// no link is followed.
[[nodiscard]] std::expected<void, std::string> hold_folder(std::string_view path);

// A file opened for appending, shared for read, write and delete with other processes.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    static std::expected<AppendFile, std::string> open(std::string_view path);
    // Takes over an open file (a held folder's child).
    static AppendFile adopt(std::intptr_t handle) { return AppendFile(handle); }
    // One write call, so lines of one writer never interleave.
    bool append(std::string_view bytes);
    // The bytes appended so far reach the disk (before a rename puts the file in place).
    [[nodiscard]] std::expected<void, std::string> flush();
    bool is_open() const { return handle_ != -1; }

private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// A file's cached bytes reach the disk (a file copied or written by Windows,
// before its original goes).
[[nodiscard]] std::expected<void, std::string> flush_file(std::string_view path);
// Everything cached for the volume that holds path (a drive, or a folder on it)
// reaches the disk: the bytes, names and deletes of every file there. Needs an
// elevated run.
[[nodiscard]] std::expected<void, std::string> flush_volume(std::string_view path);

// The error of a read past its limit.
std::string too_big(std::uint64_t limit);

// Joins Windows path components with one backslash.
std::string join_path(std::string_view base, std::string_view name);
// A free-looking name beside path ("<path>.moved-<8 random hex digits>") for
// moving aside what someone else left where Setup needs its own folder.
std::string aside_name(std::string_view path);
// The folder part of a Windows path (before the last separator).
std::string parent_path(std::string_view path);

}  // namespace uxa::os
