#include "os/protected_dir.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "os/files.h"
#include "os/person.h"
#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Owner Administrators; full control for SYSTEM and Administrators, passed on
// to what the folder holds; the parent's access list is not inherited.
constexpr wchar_t kProtected[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// Read and list; read, write and delete.
constexpr wchar_t kPersonReads[] = L"(A;OICI;0x1200a9;;;";
constexpr wchar_t kPersonChanges[] = L"(A;OICI;0x1301bf;;;";

struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() {
        if (p) LocalFree(p);
    }
};

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
};

bool is_admin_or_system(PSID sid) {
    return sid && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

// The entry itself, never what a link leads to.
HANDLE open_entry(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Both lists hold the same entries in the same order.
bool same_aces(PACL have, PACL want) {
    if (!have || !want || have->AceCount != want->AceCount) return false;
    for (DWORD i = 0; i < want->AceCount; ++i) {
        void* a = nullptr;
        void* b = nullptr;
        if (!GetAce(have, i, &a) || !GetAce(want, i, &b)) return false;
        auto* x = static_cast<ACCESS_ALLOWED_ACE*>(a);
        auto* y = static_cast<ACCESS_ALLOWED_ACE*>(b);
        if (x->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || x->Header.AceType != y->Header.AceType ||
            (x->Header.AceFlags & VALID_INHERIT_FLAGS) != (y->Header.AceFlags & VALID_INHERIT_FLAGS) ||
            x->Mask != y->Mask || !EqualSid(&x->SidStart, &y->SidStart))
            return false;
    }
    return true;
}

// A real folder (no link), owned by Administrators or SYSTEM, with exactly the
// access list Setup gives it: nobody else can have put anything in it.
bool is_ours(HANDLE h, PSECURITY_DESCRIPTOR want) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory sd;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd.p) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PACL want_dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    return is_admin_or_system(owner) && GetSecurityDescriptorControl(sd.p, &control, &revision) &&
           (control & SE_DACL_PROTECTED) && GetSecurityDescriptorDacl(want, &present, &want_dacl, &defaulted) &&
           same_aces(dacl, want_dacl);
}

// Renames the very entry the handle holds, a link as a link, to a free name
// beside it: what someone else left there is kept, never emptied or followed.
bool move_aside(HANDLE h, const std::string& path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The rename takes the system's own form of a full path.
        std::wstring to = L"\\??\\" + win::wide(aside_name(path));
        std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, to.data(), info->FileNameLength);
        if (SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size()))) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Made here with its access list in the same call, or an existing one
// accepted only when it is ours; anything else is moved aside and the folder
// made afresh.
std::expected<void, std::string> protect(const std::string& path, PSECURITY_DESCRIPTOR sd) {
    std::wstring w = win::long_path(path);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateDirectoryW(w.c_str(), &sa)) return {};
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(path + ": " + win::last_error());
        Handle found{open_entry(w, READ_CONTROL | DELETE)};
        // A folder that shuts Administrators out still gives way to a rename:
        // they may delete anything in the folder above.
        if (!found) found.h = open_entry(w, DELETE);
        if (!found) return std::unexpected(path + ": " + win::last_error());
        if (is_ours(found.h, sd)) return {};
        if (!move_aside(found.h, path))
            return std::unexpected(path + " was made by someone else and can't be moved aside: " + win::last_error());
    }
    return std::unexpected(path + " is made again by someone else each time Setup moves it aside.");
}

std::expected<void, std::string> make_folder(const std::string& path, const std::wstring& sddl) {
    LocalMemory sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd.p, nullptr))
        return std::unexpected(win::last_error());
    return protect(path, sd.p);
}

// The known folder, not the environment: a run's environment may come from anyone.
std::optional<std::string> program_data() {
    PWSTR found = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &found))) return std::nullopt;
    std::string root = win::narrow(found);
    CoTaskMemFree(found);
    return root;
}

}  // namespace

std::expected<void, std::string> make_owned_folder(std::string_view path, PersonMay person) {
    std::wstring sddl = kProtected;
    if (person != PersonMay::nothing) {
        auto sid = person_sid();
        if (!sid) return std::unexpected(std::string("Windows didn't say who is signed in."));
        sddl += (person == PersonMay::read ? kPersonReads : kPersonChanges) + win::wide(*sid) + L")";
    }
    return make_folder(std::string(path), sddl);
}

std::optional<std::string> trusted_state_dir() {
    auto root = program_data();
    LocalMemory sd;
    if (!root || !ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtected, SDDL_REVISION_1, &sd.p, nullptr))
        return std::nullopt;
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        Handle h{open_entry(win::long_path(dir), READ_CONTROL)};
        if (!h || !is_ours(h.h, sd.p)) return std::nullopt;
    }
    return dir;
}

std::expected<std::string, std::string> protected_state_dir() {
    auto found = program_data();
    if (!found) return std::unexpected(std::string("Windows didn't say where its ProgramData folder is."));
    std::string dir = *found;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (auto r = make_folder(dir, kProtected); !r) return std::unexpected(r.error());
    }
    return dir;
}

}  // namespace uxa::os
