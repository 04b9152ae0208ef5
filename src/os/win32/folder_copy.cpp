// Copies with CopyFileW, Windows' own file copy (it keeps the file's times
// and attributes).
#include "os/folder_copy.h"

#include <windows.h>

#include "os/files.h"
#include "os/win32/wide.h"

namespace uxa::os {

FolderCopy::FolderCopy(FolderCopy&& other) noexcept
    : from_(std::move(other.from_)), to_(std::move(other.to_)), from_handle_(other.from_handle_), to_handle_(other.to_handle_) {}

FolderCopy& FolderCopy::operator=(FolderCopy&& other) noexcept {
    from_ = std::move(other.from_);
    to_ = std::move(other.to_);
    return *this;
}

FolderCopy::~FolderCopy() { close(); }

void FolderCopy::close() {}

std::expected<FolderCopy, std::string> FolderCopy::open(std::string_view from, std::string_view to) {
    for (auto path : {from, to})
        if (!directory_exists(path)) return std::unexpected("Not a folder: " + std::string(path));
    FolderCopy c;
    c.from_ = from;
    c.to_ = to;
    return c;
}

std::expected<void, std::string> FolderCopy::copy(std::string_view name) {
    std::wstring from = win::long_path(join_path(from_, name)), to = win::long_path(join_path(to_, name));
    // A file swapped for a link since it was listed is copied as the link, never followed.
    if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_COPY_SYMLINK | COPY_FILE_FAIL_IF_EXISTS))
        return std::unexpected(std::string(name) + ": " + win::last_error());
    return {};
}

std::expected<void, std::string> FolderCopy::make_folder(std::string_view name) {
    std::wstring path = win::long_path(join_path(to_, name));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(std::string(name) + ": " + win::last_error());
    return {};
}

}  // namespace uxa::os
