#include "os/drives.h"

#include <windows.h>

#include "os/win32/wide.h"

namespace uxa::os {

std::uint32_t logical_drives() { return GetLogicalDrives(); }

namespace {

// Links inside the tree are removed, never followed.
bool remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = dir + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(full.c_str(), fd.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            bool is_dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            bool is_link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            if (is_dir && !is_link) {
                if (!remove_tree(full)) {
                    FindClose(h);
                    return false;
                }
            } else if (is_dir) {
                if (!RemoveDirectoryW(full.c_str())) {
                    FindClose(h);
                    return false;
                }
            } else if (!DeleteFileW(full.c_str())) {
                FindClose(h);
                return false;
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return RemoveDirectoryW(dir.c_str()) != 0;
}

}  // namespace

std::expected<void, std::string> delete_tree(std::string_view path) {
    std::wstring dir = win::long_path(path);
    DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return {};
        return std::unexpected(win::last_error());
    }
    // A link is removed as a link: what it leads to is not Setup's to empty.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        BOOL gone = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(dir.c_str()) : DeleteFileW(dir.c_str());
        if (!gone) return std::unexpected(win::last_error());
        return {};
    }
    if (!remove_tree(dir)) return std::unexpected(win::last_error());
    return {};
}

}  // namespace uxa::os

namespace uxa::os {

std::optional<std::uint64_t> free_bytes(std::string_view path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(win::wide(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

}  // namespace uxa::os
