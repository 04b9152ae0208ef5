// The held folder on a real Windows API implementation: children reached
// through the folder's handle (NtCreateFile with RootDirectory), listed from
// it, renamed and removed through their own handles; the folder can't be
// renamed while it is held; second names of files elsewhere are refused.
// Wine 8 makes no junctions and ignores FILE_OPEN_REPARSE_POINT, so the test
// of links runs on Windows only (it says so and stops under Wine).
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "scratch.h"
#include "os/folder_copy.h"
#include "os/held_folder.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

using test::slurp;

std::string narrow(const fs::path& p) { return os::win::narrow(p.wstring()); }

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(HeldFolder, ChildrenThroughTheHandle) {
    fs::path dir = test::fresh_scratch(L"uxa-held");
    auto held = os::HeldFolder::open(narrow(dir));
    ASSERT_TRUE(held) << held.error();
    if (auto w = held->write("journal.json", "one", "journal.tmp"); !w) FAIL() << w.error();
    if (auto w = held->write("journal.json", "two", "journal.tmp"); !w) FAIL() << w.error();
    EXPECT_EQ(slurp(dir / L"journal.json"), "two");
    EXPECT_FALSE(fs::exists(dir / L"journal.tmp"));
    EXPECT_EQ(held->read("journal.json", 100).value(), "two");
    EXPECT_FALSE(held->read("journal.json", 2));  // past its limit
    EXPECT_EQ(held->file_size("journal.json"), 3u);
    {
        auto events = held->append("worker.jsonl");
        ASSERT_TRUE(events) << events.error();
        EXPECT_TRUE(events->append("a\n"));
        EXPECT_TRUE(events->append("b\n"));
    }
    EXPECT_EQ(slurp(dir / L"worker.jsonl"), "a\nb\n");
    ASSERT_TRUE(held->create_empty("cancel"));
    ASSERT_TRUE(held->rename("cancel", "answer"));
    auto sub = held->make_folder("sub");
    ASSERT_TRUE(sub) << sub.error();
    ASSERT_TRUE(sub->write("x.txt", "x", "x.tmp"));
    std::set<std::string> names, folders;
    ASSERT_TRUE(held->list([&](const os::DirEntry& e) {
        names.insert(std::string(e.name));
        if (e.attributes & os::kAttrDirectory) folders.insert(std::string(e.name));
    }));
    EXPECT_EQ(names, (std::set<std::string>{"answer", "journal.json", "sub", "worker.jsonl"}));
    EXPECT_EQ(folders, (std::set<std::string>{"sub"}));
    EXPECT_TRUE(held->remove("answer"));
    EXPECT_TRUE(held->remove("answer"));  // gone already: no error
    EXPECT_FALSE(held->open_folder("..")) << "a name never climbs out";
    EXPECT_FALSE(held->read("sub\\x.txt", 10)) << "a name is one level";
    // A read-only file goes too.
    std::ofstream(dir / L"sub" / L"ro.txt") << "ro";
    SetFileAttributesW((dir / L"sub" / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    sub = std::unexpected(std::string());
    ASSERT_TRUE(os::remove_tree(*held, "sub"));
    EXPECT_FALSE(fs::exists(dir / L"sub"));
}

// Held without delete sharing: the person's account can't rename it away (and
// put a link in its place) while the run works in it.
TEST(HeldFolder, CantBeRenamedWhileHeld) {
    fs::path dir = test::fresh_scratch(L"uxa-held-share");
    fs::path inner = dir / L"state";
    fs::create_directories(inner);
    {
        auto held = os::HeldFolder::open(narrow(inner));
        ASSERT_TRUE(held) << held.error();
        EXPECT_FALSE(MoveFileW(inner.c_str(), (dir / L"moved").c_str()));
        EXPECT_FALSE(RemoveDirectoryW(inner.c_str()));
    }
    EXPECT_TRUE(MoveFileW(inner.c_str(), (dir / L"moved").c_str()));
}

// A second name of a file elsewhere is never written through, nor copied.
TEST(HeldFolder, SecondNamesOfOtherFilesAreRefused) {
    fs::path dir = test::fresh_scratch(L"uxa-held-links");
    fs::create_directories(dir / L"docs");
    fs::create_directories(dir / L"copy");
    std::ofstream(dir / L"victim.txt") << "mine";
    ASSERT_TRUE(CreateHardLinkW((dir / L"docs" / L"worker.jsonl").c_str(), (dir / L"victim.txt").c_str(), nullptr));
    std::ofstream(dir / L"docs" / L"own.txt") << "own";
    auto held = os::HeldFolder::open(narrow(dir / L"docs"));
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(held->append("worker.jsonl"));
    EXPECT_FALSE(held->create_empty("worker.jsonl"));
    auto copy = os::FolderCopy::open(*held, narrow(dir / L"copy"));
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_FALSE(copy->copy("worker.jsonl"));
    EXPECT_TRUE(copy->copy("own.txt"));
    EXPECT_EQ(slurp(dir / L"copy" / L"own.txt"), "own");
    EXPECT_FALSE(fs::exists(dir / L"copy" / L"worker.jsonl"));
    // Writing over the name replaces the name, not the file it shares.
    if (auto w = held->write("worker.jsonl", "new", "worker.tmp"); !w) FAIL() << w.error();
    EXPECT_EQ(slurp(dir / L"victim.txt"), "mine");
    ASSERT_TRUE(held->remove("worker.jsonl"));
    EXPECT_EQ(slurp(dir / L"victim.txt"), "mine");
}

// A junction to a folder (FSCTL_SET_REPARSE_POINT with a mount point's data).
bool make_junction(const fs::path& at, const fs::path& target) {
    fs::create_directories(at);
    HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring sub = L"\\??\\" + target.wstring(), print = target.wstring();
    std::vector<unsigned char> buf(8 + 8 + (sub.size() + print.size() + 2) * 2);
    auto u16 = [&](std::size_t at, std::size_t v) { buf[at] = v & 0xFF, buf[at + 1] = (v >> 8) & 0xFF; };
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buf.data(), &tag, 4);
    u16(4, buf.size() - 8);
    u16(8, 0);
    u16(10, sub.size() * 2);
    u16(12, (sub.size() + 1) * 2);
    u16(14, print.size() * 2);
    std::memcpy(buf.data() + 16, sub.c_str(), (sub.size() + 1) * 2);
    std::memcpy(buf.data() + 16 + (sub.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
    DWORD n = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0, &n, nullptr);
    CloseHandle(h);
    return ok;
}

// Windows only: links met through the held folder are never followed.
TEST(HeldFolder, LinksAreNeverFollowed_WindowsOnly) {
    if (under_wine()) GTEST_SKIP() << "Wine 8 makes no junctions and ignores FILE_OPEN_REPARSE_POINT: run on Windows.";
    fs::path dir = test::fresh_scratch(L"uxa-held-junctions");
    fs::path secret = dir / L"secret";
    fs::create_directories(secret / L"inner");
    std::ofstream(secret / L"SAM") << "secret";
    std::ofstream(secret / L"inner" / L"b.txt") << "secret b";
    fs::create_directories(dir / L"docs");
    ASSERT_TRUE(make_junction(dir / L"docs" / L"linked", secret)) << "FSCTL_SET_REPARSE_POINT failed";
    ASSERT_TRUE(CreateSymbolicLinkW((dir / L"docs" / L"SAM").c_str(), (secret / L"SAM").c_str(), 0x2))
        << "symbolic links need Developer Mode or an elevated run";
    auto held = os::HeldFolder::open(narrow(dir / L"docs"));
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(held->open_folder("linked"));
    EXPECT_FALSE(held->read("SAM", 100));
    EXPECT_FALSE(os::HeldFolder::open(narrow(dir / L"docs" / L"linked")));
    EXPECT_FALSE(os::HeldFolder::open(narrow(dir / L"docs" / L"linked" / L"inner")));
    bool listed_as_link = false;
    held->list([&](const os::DirEntry& e) {
        if (e.name == "linked") listed_as_link = (e.attributes & os::kAttrReparsePoint) && e.reparse_tag == os::kReparseMountPoint;
    });
    EXPECT_TRUE(listed_as_link);
    // Writing over a link's name and removing a tree with a junction in it touch only the links.
    if (auto w = held->write("SAM", "mine", "SAM.tmp"); !w) FAIL() << w.error();
    ASSERT_TRUE(os::remove_tree_at(narrow(dir / L"docs")));
    EXPECT_EQ(slurp(secret / L"SAM"), "secret");
    EXPECT_EQ(slurp(secret / L"inner" / L"b.txt"), "secret b");
}

}  // namespace
}  // namespace uxa
