// Held folders on Windows: the folder is a handle opened without delete
// sharing (so neither it nor a folder above it can be renamed or removed while
// it is held), and every child is opened with NtCreateFile relative to it
// (RootDirectory) with FILE_OPEN_REPARSE_POINT, so a link or junction there is
// opened as itself and refused, never followed. Renames and deletions act on
// the child's own handle. Listing reads the folder's handle.
#include "os/held_folder.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "os/win32/held_child.h"
#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Short names for the dispositions: kOpen fails when the child is absent, kCreate fails when
// anything already has the name, and kOpenIf opens what is there or creates it.
constexpr ULONG kOpen = win::kOpenExisting, kCreate = win::kCreateNew, kOpenIf = win::kOpenOrCreate;
using win::kDirectoryFile;
using win::kNonDirectoryFile;
using win::own_file;
// NtCreateFile options added to every child open: synchronous I/O, which needs SYNCHRONIZE access,
// and opening a reparse point as itself instead of following it.
constexpr ULONG kSynchronousIo = 0x20, kOpenReparsePoint = 0x200000;
// Full sharing for children that are only read, appended to, renamed or removed, so other openers
// are not blocked.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Access for a held folder's handle: enough to list it and to open children relative to it;
// without DELETE and without delete sharing the folder stays in place.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                        ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

// Entry points taken from ntdll; any may be null when lookup fails, so each caller checks the ones
// it needs before calling.
struct Ntdll {
    NtCreateFileFn create = nullptr;
    StatusToErrorFn to_error = nullptr;
    NtSetInformationFileFn set_information = nullptr;
};

// Resolved once, on the first call, through a function-local static; later calls return the same
// table.
const Ntdll& ntdll() {
    static const Ntdll n = [] {
        Ntdll out;
        HMODULE m = GetModuleHandleW(L"ntdll.dll");
        if (m) {
            out.create = reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(GetProcAddress(m, "NtCreateFile")));
            out.to_error = reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(GetProcAddress(m, "RtlNtStatusToDosError")));
            out.set_information =
                reinterpret_cast<NtSetInformationFileFn>(reinterpret_cast<void*>(GetProcAddress(m, "NtSetInformationFile")));
        }
        return out;
    }();
    return n;
}

// A single entry of this folder: empty, "." and ".." are refused, as is any separator or colon, so
// "a\\b", "../x" and "a:b" never reach NtCreateFile.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace

// Converts the name to UTF-16 and opens it relative to the folder's handle, case-insensitively. A
// negative NTSTATUS is failure (the NT_SUCCESS test) and is turned into a Windows error code for
// the caller.
HANDLE win::open_held_child(HANDLE folder, std::string_view name, ACCESS_MASK access, DWORD share, ULONG disposition,
                  ULONG options, DWORD& error) {
    const Ntdll& nt = ntdll();
    if (!nt.create || !nt.to_error) {
        error = ERROR_PROC_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    std::wstring w = win::wide(name);
    // UNICODE_STRING lengths are in bytes and count no terminator: "log.txt" is 7 units, so both
    // lengths are 14.
    UNICODE_STRING object{static_cast<USHORT>(w.size() * sizeof(wchar_t)), static_cast<USHORT>(w.size() * sizeof(wchar_t)),
                          w.data()};
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &object;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // SYNCHRONIZE is added for the synchronous I/O option; FILE_ATTRIBUTE_NORMAL only matters when
    // the disposition creates the file.
    NTSTATUS status = nt.create(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                disposition, options | kSynchronousIo | kOpenReparsePoint, nullptr, 0);
    if (status < 0) {
        error = nt.to_error(status);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// False also when the information can't be read. One link means no other name shares this file's
// data, so changes through this handle reach no second name.
bool win::own_file(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) && info.nNumberOfLinks == 1;
}

namespace {

HANDLE open_child(HANDLE folder, std::string_view name, ACCESS_MASK access, DWORD share, ULONG disposition, ULONG options,
                  DWORD& error) {
    return win::open_held_child(folder, name, access, share, disposition, options, error);
}

// Owns one handle and closes it at scope end; copying is deleted so only one owner can close it.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// A link (a name surrogate: junction, mount point, symbolic link) rather than
// the entry itself. A cloud placeholder is a reparse point too, but no link.
bool is_link(HANDLE h, DWORD* attributes = nullptr) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Attributes that can't be read count as a link, so every caller refuses the entry.
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    if (attributes) *attributes = tag.FileAttributes;
    // Only name-surrogate tags count; other reparse points fall through as not links.
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::unexpected<std::string> refused(const std::string& shown, DWORD error) {
    return std::unexpected(shown + ": " + win::error_text(error));
}

std::unexpected<std::string> a_link(const std::string& shown) { return std::unexpected(shown + " is a link."); }

// Lets remove treat an absent name as already removed.
bool missing(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

// Marks the open entry for deletion; a read-only file is deleted all the same.
bool delete_entry(HANDLE h) {
    constexpr DWORD kIgnoreReadOnly = 0x10;  // FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, Windows 10 1809
    // Not on every Windows or file system (FAT has no POSIX deletion): then the older way.
    FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS | kIgnoreReadOnly};
    // FileDispositionInfoEx, 21 (the headers name it only for newer targets).
    if (SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &ex, sizeof ex)) return true;
    // Older fallback: the classic disposition refuses a read-only file, so that attribute is
    // cleared first; this needs FILE_WRITE_ATTRIBUTES on the handle.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // In FILE_BASIC_INFO an attribute value of 0 means "leave unchanged", so
        // FILE_ATTRIBUTE_NORMAL is written to actually clear the bit.
        if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        (void)SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    // The entry goes when its last handle closes, here the caller's Handle.
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

// Renames the open entry to a name in the folder, replacing what is there.
// Through NtSetInformationFile: the name stays relative to the folder's handle
// (Wine's SetFileInformationByHandle would make it a path under the current folder).
bool rename_entry(HANDLE h, HANDLE folder, std::string_view to) {
    const Ntdll& nt = ntdll();
    if (!nt.set_information || !nt.to_error) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    std::wstring w = win::wide(to);
    // FILE_RENAME_INFO already holds one WCHAR of name, so the buffer has room to spare; no
    // terminator is needed because the length is given, e.g. "a.txt" gives FileNameLength 10.
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + w.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());  // the layout of FILE_RENAME_INFORMATION
    // Replacing an existing target is what lets write put a finished file over the old one in one
    // step.
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(w.size() * sizeof(wchar_t));
    std::copy(w.begin(), w.end(), info->FileName);
    constexpr ULONG kFileRenameInformation = 10;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = nt.set_information(h, &io, info, static_cast<ULONG>(buf.size()), kFileRenameInformation);
    if (status < 0) {
        SetLastError(nt.to_error(status));
        return false;
    }
    return true;
}

}  // namespace

// handle_ of -1 marks "no handle"; the moved-from object keeps none, so only one destructor closes
// it.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) { other.handle_ = -1; }

// The current handle is closed before taking the other's, and self-assignment leaves everything as
// it is.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Opens the folder itself (backup semantics are needed for a directory) as a reparse point,
// refuses a link or a non-folder, then compares the handle's final path with the requested one to
// catch a junction higher up.
std::expected<HeldFolder, std::string> HeldFolder::open(std::string_view path) {
    // Without delete sharing, neither the folder nor one above it can be renamed while it is held.
    std::wstring w = win::long_path(path);
    HANDLE h = CreateFileW(w.c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refused(std::string(path), GetLastError());
    DWORD attributes = 0;
    bool own = !is_link(h, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (own) {
        // A junction above it leads the name somewhere else.
        wchar_t final_path[MAX_PATH * 4];
        // The buffer holds 1040 units; n is 0 on failure and at least 1040 when too small, and
        // both cases refuse the folder.
        DWORD n = GetFinalPathNameByHandleW(h, final_path, MAX_PATH * 4, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        std::wstring want = w;
        while (!want.empty() && want.back() == L'\\') want.pop_back();
        // An unusable result gives an empty string, so nothing past the returned length is read.
        std::wstring got(final_path, n < MAX_PATH * 4 ? n : 0);
        while (!got.empty() && got.back() == L'\\') got.pop_back();
        // Trailing backslashes were dropped from both sides; the comparison is ordinal and ignores
        // case.
        own = n > 0 && n < MAX_PATH * 4 &&
              CompareStringOrdinal(got.c_str(), static_cast<int>(got.size()), want.c_str(), static_cast<int>(want.size()), TRUE) ==
                  CSTR_EQUAL;
    }
    if (!own) {
        CloseHandle(h);
        return std::unexpected(std::string(path) + " is a link to another folder, or is reached through one.");
    }
    // The handle's ownership passes to the returned HeldFolder.
    return HeldFolder(std::string(path), reinterpret_cast<std::intptr_t>(h));
}

// kDirectoryFile makes the open fail when the child is a file; sharing without delete holds the
// child folder in place as open does.
std::expected<HeldFolder, std::string> HeldFolder::open_folder(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    DWORD e = 0;
    HANDLE h = open_child(reinterpret_cast<HANDLE>(handle_), name, kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, kOpen,
                          kDirectoryFile, e);
    if (h == INVALID_HANDLE_VALUE) return refused(shown, e);
    if (is_link(h)) {
        CloseHandle(h);
        return a_link(shown);
    }
    return HeldFolder(shown, reinterpret_cast<std::intptr_t>(h));
}

// An existing folder is opened as it is, an absent one created; a link in its place is opened as
// itself and refused.
std::expected<HeldFolder, std::string> HeldFolder::make_folder(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    DWORD e = 0;
    HANDLE h = open_child(reinterpret_cast<HANDLE>(handle_), name, kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          kOpenIf, kDirectoryFile, e);
    if (h == INVALID_HANDLE_VALUE) return refused(shown, e);
    if (is_link(h)) {
        CloseHandle(h);
        return a_link(shown);
    }
    return HeldFolder(shown, reinterpret_cast<std::intptr_t>(h));
}

// The first query uses the restart class, so every call lists from the start even on the same
// handle. Returns true when the listing ends with ERROR_NO_MORE_FILES, false on any other failure.
bool HeldFolder::list(const std::function<void(const DirEntry&)>& each) const {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    std::vector<unsigned char> buf(64 * 1024);
    std::string name;
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(h, kind, buf.data(), static_cast<DWORD>(buf.size())))
            return GetLastError() == ERROR_NO_MORE_FILES;
        // Each record points to the next by NextEntryOffset; 0 marks the last record in the
        // buffer.
        for (std::size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data() + at);
            // FileNameLength is in bytes and the name is not terminated.
            std::wstring_view w(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (w != L"." && w != L"..") {
                name = win::narrow(w);
                DirEntry e;
                e.name = name;
                e.attributes = info->FileAttributes;
                e.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
                // For a reparse point the listing's EaSize holds its tag.
                if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) e.reparse_tag = info->EaSize;
                each(e);
            }
            if (!info->NextEntryOffset) break;
            at += info->NextEntryOffset;
        }
    }
}

// Refuses every reparse point, not only links. Reads 64 KiB at a time and fails once the text
// passes limit: with limit 100, a 100-byte file is returned and a 101-byte one refused.
std::expected<std::string, std::string> HeldFolder::read(std::string_view name, std::uint64_t limit) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    DWORD e = 0;
    Handle f(open_child(reinterpret_cast<HANDLE>(handle_), name, GENERIC_READ, kShareAll, kOpen, kNonDirectoryFile, e));
    if (!f.ok()) return refused(shown, e);
    DWORD attributes = 0;
    if (is_link(f.h, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return a_link(shown);
    std::string out;
    char buf[65536];
    DWORD n = 0;
    BOOL ok;
    // On this synchronous handle a successful read of 0 bytes marks the end of the file.
    while ((ok = ReadFile(f.h, buf, sizeof buf, &n, nullptr)) && n > 0) {
        out.append(buf, n);
        if (out.size() > limit) return std::unexpected(too_big(limit));
    }
    if (!ok) return std::unexpected(win::last_error());
    return out;
}

// Writes to tmp, then renames it over name. Creating with no sharing and kCreate fails if anything
// holds tmp; DELETE access is needed by both rename_entry and delete_entry.
std::expected<void, std::string> HeldFolder::write(std::string_view name, std::string_view bytes, std::string_view tmp) const {
    if (!plain_name(name) || !plain_name(tmp)) return std::unexpected(join_path(path_, name) + " is not a name in " + path_ + ".");
    HANDLE folder = reinterpret_cast<HANDLE>(handle_);
    // Made new: a stale one, or a link left in its place, goes first, as itself.
    (void)remove(tmp);
    DWORD e = 0;
    Handle f(open_child(folder, tmp, GENERIC_WRITE | DELETE, 0, kCreate, kNonDirectoryFile, e));
    if (!f.ok()) return refused(join_path(path_, tmp), e);
    // WriteFile takes a DWORD count, so at most 1 GiB goes per call, and done grows by what was
    // actually written.
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(f.h, bytes.data() + done, chunk, &n, nullptr)) {
            std::string err = win::last_error();
            (void)delete_entry(f.h);
            return std::unexpected(err);
        }
        done += n;
    }
    // The bytes reach the disk before the rename puts them in place.
    if (!FlushFileBuffers(f.h) || !rename_entry(f.h, folder, name)) {
        std::string err = win::last_error();
        (void)delete_entry(f.h);
        return std::unexpected(err);
    }
    return {};
}

// Opens or creates the file; FILE_READ_ATTRIBUTES lets own_file read its information. Links,
// folders and files with a second name are refused; the handle then belongs to the AppendFile.
std::expected<AppendFile, std::string> HeldFolder::append(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    DWORD e = 0;
    // FILE_APPEND_DATA alone makes every write land at the current end of file.
    HANDLE h = open_child(reinterpret_cast<HANDLE>(handle_), name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kShareAll, kOpenIf,
                          kNonDirectoryFile, e);
    if (h == INVALID_HANDLE_VALUE) return refused(shown, e);
    if (!own_file(h)) {
        CloseHandle(h);
        return a_link(shown);
    }
    return AppendFile::adopt(reinterpret_cast<std::intptr_t>(h));
}

// A fresh handle's position is 0, so SetEndOfFile cuts an existing file to zero length; a new one
// stays empty.
std::expected<void, std::string> HeldFolder::create_empty(std::string_view name) const {
    std::string shown = join_path(path_, name);
    if (!plain_name(name)) return std::unexpected(shown + " is not a name in " + path_ + ".");
    DWORD e = 0;
    Handle f(open_child(reinterpret_cast<HANDLE>(handle_), name, GENERIC_WRITE, kShareAll, kOpenIf, kNonDirectoryFile, e));
    if (!f.ok()) return refused(shown, e);
    if (!own_file(f.h)) return a_link(shown);
    if (!SetEndOfFile(f.h)) return std::unexpected(win::last_error());
    return {};
}

// Options of 0 accept a file or a folder; a link at from is renamed itself, not its target, and an
// existing to is replaced.
std::expected<void, std::string> HeldFolder::rename(std::string_view from, std::string_view to) const {
    if (!plain_name(from) || !plain_name(to)) return std::unexpected(join_path(path_, from) + " is not a name in " + path_ + ".");
    DWORD e = 0;
    Handle f(open_child(reinterpret_cast<HANDLE>(handle_), from, DELETE, kShareAll, kOpen, 0, e));
    if (!f.ok()) return refused(join_path(path_, from), e);
    if (!rename_entry(f.h, reinterpret_cast<HANDLE>(handle_), to)) return std::unexpected(win::last_error());
    return {};
}

std::expected<void, std::string> HeldFolder::remove(std::string_view name) const {
    if (!plain_name(name)) return std::unexpected(join_path(path_, name) + " is not a name in " + path_ + ".");
    DWORD e = 0;
    // Attribute access serves delete_entry's read-only fallback.
    Handle f(open_child(reinterpret_cast<HANDLE>(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                        kShareAll, kOpen, 0, e));
    if (!f.ok()) {
        if (missing(e)) return {};
        return refused(join_path(path_, name), e);
    }
    if (!delete_entry(f.h)) return std::unexpected(join_path(path_, name) + ": " + win::last_error());
    return {};
}

// Any failure, folder, link or other reparse point gives no size.
std::optional<std::uint64_t> HeldFolder::file_size(std::string_view name) const {
    if (!plain_name(name)) return std::nullopt;
    DWORD e = 0;
    Handle f(open_child(reinterpret_cast<HANDLE>(handle_), name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, kNonDirectoryFile, e));
    DWORD attributes = 0;
    if (!f.ok() || is_link(f.h, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.h, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string held_key(std::string_view folder_path) { return to_lower_ascii(folder_path); }

}  // namespace uxa::os
