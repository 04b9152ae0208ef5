// Placing the WebView2 loader, with stand-in bytes, on Wine's file system.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "os/files.h"
#include "os/win32/webview_loader.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

std::string fresh_folder() {
    fs::path p = fs::temp_directory_path() / "uxa-loader-test";
    fs::remove_all(p);
    return os::win::narrow(p.wstring());  // not created: the placing makes it
}

FILETIME written(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(os::win::wide(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void age(const std::string& path) {
    HANDLE h = CreateFileW(os::win::wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME old{0x10000000, 0x01d00000};
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
}

bool same(FILETIME a, FILETIME b) { return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime; }

TEST(WebViewLoader, FirstStartWritesLaterStartsReuse) {
    std::string folder = fresh_folder();
    std::string bytes = "stand-in loader, version 1";
    auto path = os::win::place_webview_loader(folder, bytes);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, os::join_path(folder, "WebView2Loader.dll"));
    EXPECT_EQ(os::read_file(*path).value_or(""), bytes);
    age(*path);
    FILETIME before = written(*path);
    EXPECT_EQ(os::win::place_webview_loader(folder, bytes), path);
    EXPECT_TRUE(same(written(*path), before)) << "an equal copy was written again";
    // No temporary file is left behind.
    int entries = 0;
    for (auto& e : fs::directory_iterator(os::win::wide(folder))) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WebViewLoader, StaleCopyIsReplacedAndLockedDifferentCopyGivesNone) {
    std::string folder = fresh_folder();
    ASSERT_TRUE(os::win::place_webview_loader(folder, "an older, longer stand-in loader"));
    auto path = os::win::place_webview_loader(folder, "newer loader");
    ASSERT_TRUE(path);
    EXPECT_EQ(os::read_file(*path).value_or(""), "newer loader");

    // A running Setup holds its (different) copy loaded: it can be read, not replaced.
    HANDLE held = CreateFileW(os::win::wide(*path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(os::win::place_webview_loader(folder, "newest loader"));
    // The same bytes as the held copy are still fine.
    EXPECT_EQ(os::win::place_webview_loader(folder, "newer loader"), path);
    CloseHandle(held);
    int entries = 0;
    for (auto& e : fs::directory_iterator(os::win::wide(folder))) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WebViewLoader, FolderComesFromTheEnvironment) {
    SetEnvironmentVariableW(L"UXA_WEBVIEW2_LOADER_DIR", L"C:\\loader here");
    EXPECT_EQ(os::win::webview_loader_folder(), "C:\\loader here");
    SetEnvironmentVariableW(L"UXA_WEBVIEW2_LOADER_DIR", nullptr);
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\x\\AppData\\Local");
    EXPECT_EQ(os::win::webview_loader_folder(), "C:\\Users\\x\\AppData\\Local\\Uxa\\Setup\\runtime");
}

}  // namespace
}  // namespace uxa
