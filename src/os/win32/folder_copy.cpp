// Copies with CopyFileW, Windows' own file copy (it keeps the file's times
// and attributes). The source folder is a held folder: each file is first
// opened relative to its handle, as itself, and kept open without delete or
// write sharing while the copy runs, so the name CopyFileExW resolves is that
// very file (nothing can rename, replace or remove it, nor a folder above it).
#include "os/folder_copy.h"

#include <windows.h>

#include "os/files.h"
#include "os/held_folder.h"
#include "os/win32/held_child.h"
#include "os/win32/wide.h"

namespace uxa::os {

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
        other.from_handle_ = -1;
    }
    return *this;
}

FolderCopy::~FolderCopy() { close(); }

void FolderCopy::close() {
    if (from_handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(from_handle_));
    from_handle_ = -1;
}

std::expected<FolderCopy, std::string> FolderCopy::open(const HeldFolder& from, std::string_view to) {
    if (!directory_exists(to)) return std::unexpected("Not a folder: " + std::string(to));
    HANDLE own = nullptr;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, reinterpret_cast<HANDLE>(from.handle()), self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return std::unexpected(from.path() + ": " + win::last_error());
    FolderCopy c;
    c.from_ = from.path();
    c.to_ = to;
    c.from_handle_ = reinterpret_cast<std::intptr_t>(own);
    return c;
}

std::expected<void, std::string> FolderCopy::copy(std::string_view name) {
    DWORD e = 0;
    HANDLE pin = win::open_held_child(reinterpret_cast<HANDLE>(from_handle_), name, GENERIC_READ, FILE_SHARE_READ,
                                      win::kOpenExisting, win::kNonDirectoryFile, e);
    if (pin == INVALID_HANDLE_VALUE) return std::unexpected(std::string(name) + ": " + win::error_text(e));
    if (!win::own_file(pin)) {
        CloseHandle(pin);
        return std::unexpected(std::string(name) + " is a link.");
    }
    std::wstring from = win::long_path(join_path(from_, name)), to = win::long_path(join_path(to_, name));
    BOOL ok = CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_COPY_SYMLINK | COPY_FILE_FAIL_IF_EXISTS);
    std::string err = ok ? std::string() : win::last_error();
    CloseHandle(pin);
    if (!ok) return std::unexpected(std::string(name) + ": " + err);
    return {};
}

std::expected<void, std::string> FolderCopy::make_folder(std::string_view name) {
    std::wstring path = win::long_path(join_path(to_, name));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(std::string(name) + ": " + win::last_error());
    return {};
}

}  // namespace uxa::os
