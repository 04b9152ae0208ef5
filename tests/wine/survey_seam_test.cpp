// The survey's part of the Windows seam: directory listings with the listing's
// own attributes and sizes, known folders, memory and power.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "os/dir_list.h"
#include "os/files.h"
#include "os/hardware.h"
#include "os/known_folders.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

TEST(SurveySeam, ListingGivesAttributesAndSizesWithoutOpeningFiles) {
    fs::path root = fs::temp_directory_path() / L"uxa-list-\u00e9";
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    std::ofstream(root / "a.bin", std::ios::binary) << std::string(4097, 'a');
    std::ofstream(root / "empty.txt", std::ios::binary);
    // A file held open without sharing still lists: the listing never opens it.
    HANDLE locked = CreateFileW((root / "empty.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    SetFileAttributesW((root / "a.bin").c_str(), FILE_ATTRIBUTE_HIDDEN);

    std::map<std::string, os::DirEntry> seen;
    ASSERT_TRUE(os::list_directory(os::win::narrow(root.wstring()), [&](const os::DirEntry& e) {
        seen[std::string(e.name)] = e;
    }));
    CloseHandle(locked);
    ASSERT_EQ(seen.size(), 3u);  // no "." or ".."
    EXPECT_EQ(seen["a.bin"].size, 4097u);
    EXPECT_TRUE(seen["a.bin"].attributes & FILE_ATTRIBUTE_HIDDEN);  // Wine keeps no offline bit
    EXPECT_FALSE(seen["a.bin"].attributes & os::kAttrDirectory);
    EXPECT_EQ(seen["empty.txt"].size, 0u);
    EXPECT_TRUE(seen["sub"].attributes & os::kAttrDirectory);
    EXPECT_FALSE(os::list_directory(os::win::narrow((root / "missing").wstring()), [](const os::DirEntry&) {}));
    SetFileAttributesW((root / "a.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root);
}

TEST(SurveySeam, KnownFoldersMemoryAndPower) {
    auto docs = os::known_folder_path(os::KnownFolder::documents);
    ASSERT_TRUE(docs);
    EXPECT_EQ((*docs)[1], ':');
    EXPECT_GT(os::total_physical_memory().value_or(0), 0u);
    auto power = os::power_status();
    ASSERT_TRUE(power);
    EXPECT_TRUE(power->ac_line_status <= 1 || power->ac_line_status == 255);
}

}  // namespace
}  // namespace uxa
