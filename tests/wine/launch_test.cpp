// Runs started with ShellExecuteEx and followed to their exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "os/env.h"
#include "os/launch.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

std::string fake_tool() {
    return os::win::narrow((fs::path(os::win::wide(os::own_executable())).parent_path() / "uxa-fake-tool.exe").wstring());
}

TEST(Launch, RunIsFollowedToItsExitCode) {
    SetEnvironmentVariableW(L"FAKE_MODE", L"stdout_only");
    auto process = os::shell_execute(fake_tool(), "open", "--state \"C:\\a b\\\\\"");
    SetEnvironmentVariableW(L"FAKE_MODE", nullptr);
    ASSERT_TRUE(process) << process.error();
    std::optional<std::uint32_t> code;
    for (int i = 0; i < 200 && !code; ++i) {
        code = os::process_exit_code(*process);
        if (!code) Sleep(50);
    }
    EXPECT_EQ(code, 3u);
}

TEST(Launch, ProgramThatIsNotThereIsAnError) {
    auto process = os::shell_execute("C:\\nowhere\\UxaSetup.exe", "open", "");
    ASSERT_FALSE(process);
    EXPECT_FALSE(process.error().empty());
}

}  // namespace
}  // namespace uxa
