#include "os/protected_dir.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include "os/dir_list.h"
#include "os/drives.h"
#include "os/files.h"
#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Owner Administrators; full control for SYSTEM and Administrators, passed on
// to what the folder holds; the parent's access list is not inherited.
constexpr wchar_t kProtected[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() {
        if (p) LocalFree(p);
    }
};

// The folder's owner is Administrators or SYSTEM: an elevated run made it.
bool owned_by_administrators(const std::wstring& path) {
    PSID owner = nullptr;
    LocalMemory sd;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &sd.p) != ERROR_SUCCESS)
        return false;
    return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid);
}

std::expected<void, std::string> protect(const std::string& path, PSECURITY_DESCRIPTOR sd) {
    std::wstring w = win::wide(path);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    if (CreateDirectoryW(w.c_str(), &sa)) return {};
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(win::last_error());
    DWORD attributes = GetFileAttributesW(w.c_str());
    // A link could lead the access list anywhere: such a folder is not ours.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::unexpected(path + " is not a folder Setup can use.");
    if (owned_by_administrators(w)) return {};
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    GetSecurityDescriptorOwner(sd, &owner, &defaulted);
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    DWORD r = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                        PROTECTED_DACL_SECURITY_INFORMATION,
                                    owner, nullptr, dacl, nullptr);
    if (r != ERROR_SUCCESS) return std::unexpected(win::error_text(r));
    // Whatever someone else put there before it was taken over goes.
    std::vector<std::string> names;
    list_directory(path, [&](const DirEntry& e) { names.emplace_back(e.name); });
    for (const auto& name : names)
        if (auto gone = delete_tree(join_path(path, name)); !gone) return std::unexpected(gone.error());
    return {};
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

std::optional<std::string> trusted_state_dir() {
    auto root = program_data();
    if (!root) return std::nullopt;
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        std::wstring w = win::wide(dir);
        DWORD attributes = GetFileAttributesW(w.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !owned_by_administrators(w))
            return std::nullopt;
    }
    return dir;
}

std::expected<std::string, std::string> protected_state_dir() {
    auto found = program_data();
    if (!found) return std::unexpected(std::string("Windows didn't say where its ProgramData folder is."));
    std::string root = *found;
    LocalMemory sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtected, SDDL_REVISION_1, &sd.p, nullptr))
        return std::unexpected(win::last_error());
    std::string dir = root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (auto r = protect(dir, sd.p); !r) return std::unexpected(r.error());
    }
    return dir;
}

}  // namespace uxa::os
