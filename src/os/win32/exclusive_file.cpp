#include "os/exclusive_file.h"

#include "os/win32/wide.h"

namespace uxa::os {

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

// Shared for reading only: a writer, a rename or a delete is refused while
// the worker reads, and an open that finds a writer already there fails with
// a sharing violation. No buffering: the image is read once, and the cache
// would only push the person's own files out of memory.
std::expected<ExclusiveFile, ExclusiveFailure> ExclusiveFile::open(std::string_view path) {
    // The file itself: a link the person's account left there is opened as a link, and refused below.
    HANDLE h = CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return std::unexpected(ExclusiveFailure{e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION, win::error_text(e)});
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DWORD e = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
        CloseHandle(h);
        return std::unexpected(ExclusiveFailure{false, win::error_text(e)});
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
        ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))) {
        CloseHandle(h);
        return std::unexpected(ExclusiveFailure{false, "it is a link to another file"});
    }
    return ExclusiveFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::uint64_t, std::string> ExclusiveFile::size() const {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(as_handle(handle_), &n)) return std::unexpected(win::last_error());
    return static_cast<std::uint64_t>(n.QuadPart);
}

std::expected<std::size_t, std::string> ExclusiveFile::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < n) {
        std::uint64_t at = offset + got;
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30)), read = 0;
        if (!ReadFile(as_handle(handle_), out + got, chunk, &read, &ov)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF) break;
            return std::unexpected(win::error_text(e));
        }
        if (read == 0) break;
        got += read;
        if (read < chunk) break;  // the file's end
    }
    return got;
}

void ExclusiveFile::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

}  // namespace uxa::os
