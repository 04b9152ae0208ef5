// The Windows half of the seam, on a real Windows API implementation (Wine).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "os/cmdline.h"
#include "os/env.h"
#include "os/files.h"
#include "os/win32/wide.h"
#include "runner/runner.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

std::string temp_folder(const char* name) {
    fs::path p = fs::temp_directory_path() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return os::win::narrow(p.wstring());
}

TEST(CommandLine, OurQuotingSplitsBackTheSameWayWindowsSplitsIt) {
    std::vector<std::string> args = {"", "plain", "with space", "quote\"inside", "trailing\\", "C:\\dir with space\\",
                                     "{\"user\":\"a\\\"b\"}", "Jos\xc3\xa9", "\\\\server\\share"};
    std::string line = "prog.exe " + os::join_command_line(args);
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(os::win::wide(line).c_str(), &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, static_cast<int>(args.size()) + 1);
    for (int i = 1; i < n; ++i) EXPECT_EQ(os::win::narrow(argv[i]), args[i - 1]);
    LocalFree(argv);
    auto ours = os::split_command_line(line);
    EXPECT_EQ(std::vector<std::string>(ours.begin() + 1, ours.end()), args);
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp_folder("uxa-runner-root");
        fs::path tool = fs::path(os::win::wide(os::own_executable())).parent_path() / "uxa-fake-tool.exe";
        fs::path sys = fs::path(os::win::wide(root)) / "System32";
        fs::create_directories(sys / "WindowsPowerShell" / "v1.0");
        fs::copy_file(tool, sys / "WindowsPowerShell" / "v1.0" / "powershell.exe");
        fs::copy_file(tool, sys / "faketool.exe");
        os::use_windows_folder_for_tests(root);
    }
    void TearDown() override {
        os::use_windows_folder_for_tests("");
        fs::remove_all(os::win::wide(root));
    }
    static void mode(const wchar_t* m) { SetEnvironmentVariableW(L"FAKE_MODE", m); }
    std::string root;
};

TEST_F(Runner, PowerShellOutcomes) {
    mode(L"ok");
    EXPECT_EQ(run_powershell("x"), "the answer");
    mode(L"clixml");
    EXPECT_EQ(run_powershell("x").error(), "first second");
    mode(L"plain");
    EXPECT_EQ(run_powershell("x").error(), "plain failure");
    mode(L"empty");
    EXPECT_EQ(run_powershell("x").error(), "PowerShell failed");
    mode(L"args");
    EXPECT_EQ(run_powershell("'x'"), "[-NoLogo][-NoProfile][-NonInteractive][-ExecutionPolicy][Bypass][-EncodedCommand][" +
                                         encode_script("'x'") + "]");
}

TEST_F(Runner, ToolOutcomes) {
    mode(L"args");
    EXPECT_EQ(run_tool("faketool.exe", {"/set", "with space", "", "Jos\xc3\xa9"}), "[/set][with space][][Jos\xc3\xa9]");
    mode(L"stdout_only");
    EXPECT_EQ(run_tool("faketool.exe", {}).error(), "faketool.exe: said on stdout");
    auto missing = run_tool("nothere.exe", {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("nothere.exe did not start: ")) << missing.error();
}

TEST(Files, AppendSharesReadWriteAndDelete) {
    std::string dir = temp_folder("uxa-files");
    std::string path = dir + "\\worker.jsonl";
    auto a = os::AppendFile::open(path);
    auto b = os::AppendFile::open(path);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->append("one\n"));
    ASSERT_TRUE(b->append("two\n"));
    ASSERT_TRUE(a->append("three\n"));
    EXPECT_EQ(os::read_file(path), "one\ntwo\nthree\n");  // read while both are open
    EXPECT_EQ(os::file_size(path), 14u);
    EXPECT_TRUE(os::delete_file(path));                  // delete while open
}

TEST(Files, AtomicWritesReplaceWhatWasThere) {
    std::string dir = temp_folder("uxa-files2");
    std::string path = dir + "\\answer";
    ASSERT_TRUE(os::write_file_atomic(path, "first"));
    ASSERT_TRUE(os::write_file_atomic(path, "second"));
    EXPECT_EQ(os::read_file(path), "second");
    EXPECT_FALSE(os::file_exists(path + ".tmp"));
    ASSERT_TRUE(os::create_directories(dir + "\\a\\b\\c"));
    EXPECT_TRUE(os::directory_exists(dir + "\\a\\b\\c"));
    EXPECT_TRUE(os::delete_file(dir + "\\missing"));
    EXPECT_FALSE(os::read_file(dir + "\\missing"));
}

TEST(Registry, ReadsWritesExpandsAndDeletes) {
    const char* key = "Software\\UxaSetupTest";
    ASSERT_TRUE(os::reg_write_string(os::RegRoot::current_user, key, "Plain", "value"));
    EXPECT_EQ(reg_string(os::RegRoot::current_user, key, "Plain"), "value");
    std::wstring expand = L"%SystemRoot%\\x";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\UxaSetupTest", L"Expand", REG_EXPAND_SZ, expand.c_str(),
                    static_cast<DWORD>((expand.size() + 1) * 2));
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\windows");
    EXPECT_EQ(reg_string(os::RegRoot::current_user, key, "Expand"), "C:\\windows\\x");
    DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\UxaSetupTest", L"Number", REG_DWORD, &one, 4);
    EXPECT_EQ(reg_dword(os::RegRoot::current_user, key, "Number"), 1u);
    EXPECT_FALSE(reg_dword(os::RegRoot::current_user, key, "Plain")) << "a string is not a DWORD";
    EXPECT_FALSE(reg_string(os::RegRoot::current_user, key, "Number"));
    reg_delete_user_value(key, "Plain");
    EXPECT_FALSE(reg_string(os::RegRoot::current_user, key, "Plain"));
    EXPECT_TRUE(reg_key_exists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
    EXPECT_FALSE(reg_key_exists("SOFTWARE\\NoSuchKeyForUxa"));
}

}  // namespace
}  // namespace uxa
