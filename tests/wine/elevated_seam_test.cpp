// What an elevated run reads or writes where another account could have been
// first, on a real Windows API implementation (Wine). Wine 8 makes no links
// (CreateSymbolicLinkW answers yes and makes nothing; FSCTL_SET_REPARSE_POINT
// is not supported), so links are proved on the simulated PC; here: second
// names of a file, planted folders and files, access lists, Windows' folders.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch.h"
#include "os/env.h"
#include "os/files.h"
#include "os/protected_dir.h"
#include "os/win32/wide.h"
#include "runner/runner.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// Reads the owner and DACL of a path as SDDL text, or returns an empty string if they can't be
// read. Both buffers the API allocated are freed with LocalFree.
std::wstring sddl_of(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(os::win::wide(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return L"";
    LPWSTR text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
                                                         nullptr);
    std::wstring out = text ? text : L"";
    LocalFree(text);
    LocalFree(sd);
    return out;
}

// Windows' folder and drive come from GetSystemWindowsDirectoryW, so planted environment values
// change nothing. trust_only_system_folders then resets those variables from the system.
TEST(ElevatedSeam, WindowsFoldersComeFromTheSystemNotTheEnvironment) {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
    std::string windows = os::win::narrow({buf, n});
    // Planted values that any lookup going through the environment would return.
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\users\\planted");
    SetEnvironmentVariableW(L"SystemDrive", L"Z:");
    EXPECT_EQ(os::windows_folder(), windows);
    EXPECT_EQ(os::system_drive(), windows.substr(0, 2));
    EXPECT_EQ(system32_path("bcdedit.exe"), windows + "\\System32\\bcdedit.exe");
    // From here on, even reads of the environment give the system's values, PSModulePath included.
    os::trust_only_system_folders();
    EXPECT_EQ(os::env("SystemRoot"), windows);
    EXPECT_EQ(os::env("SystemDrive"), windows.substr(0, 2));
    EXPECT_EQ(os::env("PSModulePath"), windows + "\\System32\\WindowsPowerShell\\v1.0\\Modules");
}

// A hard link named like one of the worker's files is refused for appending and creating, but
// deleting it removes only that name.
TEST(ElevatedSeam, ASecondNameOfAnotherFileIsNeverWrittenThrough) {
    fs::path dir = test::fresh_scratch("uxa-links");
    fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "mine";
    // worker.jsonl and cancel are the names the worker appends to and creates.
    for (const wchar_t* name : {L"worker.jsonl", L"cancel"}) {
        fs::path link = dir / name;
        ASSERT_TRUE(CreateHardLinkW(link.c_str(), victim.c_str(), nullptr));
        std::string path = os::win::narrow(link.wstring());
        EXPECT_FALSE(os::AppendFile::open(path));
        EXPECT_FALSE(os::create_empty(path));
        EXPECT_TRUE(os::delete_file(path));
        EXPECT_FALSE(fs::exists(link));
    }
    // A temporary name taken by a second name is removed as a name and made new.
    ASSERT_TRUE(CreateHardLinkW((dir / L"journal.tmp").c_str(), victim.c_str(), nullptr));
    std::string journal = os::win::narrow((dir / L"journal.json").wstring());
    // The write removes that name and makes a new file, so the saved text lands only in
    // journal.json.
    ASSERT_TRUE(os::write_file_atomic(journal, "saved", os::win::narrow((dir / L"journal.tmp").wstring())));
    EXPECT_EQ(slurp(dir / L"journal.json"), "saved");
    EXPECT_EQ(slurp(victim), "mine");
    // hold_folder accepts a folder and refuses a file.
    EXPECT_TRUE(os::hold_folder(os::win::narrow(dir.wstring())));
    EXPECT_FALSE(os::hold_folder(os::win::narrow(victim.wstring())));
}

// Whether this Windows keeps the access list a folder is made with (Wine 8
// doesn't here: it reports a default one, owned by the running user).
bool keeps_access_lists(const fs::path& root) {
    // Makes a probe folder with an explicit owner and access list, then checks whether reading it
    // back gives the same SDDL text.
    fs::path probe = root / L"uxa-acl-probe";
    fs::remove_all(probe);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                         &sd, nullptr);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    CreateDirectoryW(probe.c_str(), &sa);
    LocalFree(sd);
    // Any difference, an empty read included, means the list isn't kept, and the access checks are
    // skipped.
    bool kept = sddl_of(os::win::narrow(probe.wstring())) == L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    fs::remove_all(probe);
    return kept;
}

// A "Uxa" under ProgramData planted by someone else, whether a folder or a file, is moved aside to
// "Uxa.moved-…", and a fresh, empty Uxa\Setup is made in its place.
TEST(ElevatedSeam, PlantedProtectedFolderIsMovedAsideAndMadeWithItsAccessList) {
    auto data = os::env("ProgramData");
    ASSERT_TRUE(data);
    fs::path root = fs::path(os::win::wide(*data));
    // Removes every "Uxa…" entry, the moved-aside ones included, so each case starts bare.
    auto clean = [&] {
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().wstring().starts_with(L"Uxa")) fs::remove_all(e.path());
    };
    // Owner Administrators, inheritance blocked, full access only for SYSTEM and Administrators.
    const std::wstring want = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const bool acl = keeps_access_lists(root);
    if (!acl) std::printf("This Windows keeps no access lists: only moving aside is checked here.\n");
    struct Case {
        const char* what;
        bool file;
    } cases[] = {{"a folder someone else made, with a file in it", false}, {"a file where the folder goes", true}};
    for (const auto& c : cases) {
        clean();
        if (c.file) {
            std::ofstream(root / L"Uxa") << "planted";
        } else {
            fs::create_directories(root / L"Uxa" / L"Setup");
            std::ofstream(root / L"Uxa" / L"Setup" / L"journal.json") << "planted";
        }
        // The planted state must not count as trusted.
        EXPECT_FALSE(os::trusted_state_dir()) << c.what;
        auto dir = os::protected_state_dir();
        ASSERT_TRUE(dir) << c.what << ": " << dir.error();
        EXPECT_EQ(*dir, os::win::narrow((root / L"Uxa" / L"Setup").wstring())) << c.what;
        EXPECT_TRUE(fs::is_empty(root / L"Uxa" / L"Setup")) << c.what;
        // Exactly one entry was moved aside, and the planted content is still inside it.
        int aside = 0;
        for (const auto& e : fs::directory_iterator(root)) {
            if (!e.path().filename().wstring().starts_with(L"Uxa.moved-")) continue;
            ++aside;
            EXPECT_EQ(slurp(c.file ? e.path() : e.path() / L"Setup" / L"journal.json"), "planted") << c.what;
        }
        EXPECT_EQ(aside, 1) << c.what;
        if (!acl) continue;
        EXPECT_EQ(sddl_of(*data + "\\Uxa"), want) << c.what;
        EXPECT_EQ(sddl_of(*dir), want) << c.what;
        EXPECT_EQ(os::trusted_state_dir(), *dir) << c.what;
        // Made once, it is kept as it is.
        ASSERT_TRUE(os::write_file_atomic(*dir + "\\journal.json", "{}"));
        EXPECT_EQ(os::protected_state_dir(), *dir);
        EXPECT_TRUE(fs::exists(root / L"Uxa" / L"Setup" / L"journal.json")) << c.what;
    }
    clean();
    if (!acl) return;
    // A folder owned by Administrators that others may write is not Setup's.
    ASSERT_TRUE(os::protected_state_dir());
    PSECURITY_DESCRIPTOR loose = nullptr;
    // Adds an entry for built-in users to the list that is otherwise expected.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", SDDL_REVISION_1, &loose, nullptr));
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(loose, &present, &dacl, &defaulted);
    // PROTECTED_DACL_SECURITY_INFORMATION applies the loose list as given, with nothing inherited
    // from ProgramData.
    ASSERT_EQ(SetNamedSecurityInfoW(os::win::wide(*data + "\\Uxa").data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(loose);
    EXPECT_FALSE(os::trusted_state_dir());
    ASSERT_TRUE(os::protected_state_dir());
    // After protected_state_dir, the folder has the expected list again.
    EXPECT_EQ(sddl_of(*data + "\\Uxa"), want);
    clean();
}

}  // namespace
}  // namespace uxa
