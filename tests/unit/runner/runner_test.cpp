/*
 * Runs the runner against a shell script installed at the PowerShell and faketool.exe paths of a
 * simulated PC, with FAKE_MODE choosing what it prints, how it exits or whether it hangs. The
 * Runner fixture installs the script before each test and the tests set a mode before each call.
 * The tests then check how run_powershell, run_tool and read_answer turn its output into answers
 * or error sentences. Separate tests cover PowerShell quoting, where System32 comes from, and
 * which links open_link passes on to the shell.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "os/env.h"
#include "runner/limited.h"
#include "runner/runner.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

// A stand-in for a Windows tool whose behaviour the test picks through FAKE_MODE.
constexpr const char* kFakeTool = R"(#!/bin/sh
case "$FAKE_MODE" in
ok) printf '  the answer \r\n' ;;
args) for a in "$@"; do printf '[%s]' "$a"; done ;;
clixml) printf '#< CLIXML\r\n<Objs Version="1.1.0.1"><S S="Error">first_x000D__x000A_</S><S S="Error">second_x000D__x000A_</S><S S="Progress">x</S></Objs>' >&2; exit 1 ;;
plain) printf '\n   \n  plain failure  \nsecond line\n' >&2; exit 1 ;;
empty) exit 1 ;;
stdout_only) printf '  said on stdout \n'; exit 3 ;;
long) printf '%0250d' 7 ;;
json) printf '{"n":1}' ;;
hang) printf 'partial'; sleep 30 ;;
bad_utf8) printf 'a\377b' ;;
esac
)";

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        install("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
        install("C:\\Windows\\System32\\faketool.exe");
    }
    // Removes any earlier file at the host path before writing the script, then sets mode 0755 so
    // the runner can execute it as a program.
    void install(const std::string& windows_path) {
        std::string host = pc.host(windows_path);
        ::unlink(host.c_str());
        pc.put_file(windows_path, kFakeTool);
        ::chmod(host.c_str(), 0755);
    }
    // Overwrites any earlier mode, so each case sees only its own, and the started child reads it
    // from the inherited environment.
    static void mode(const char* m) { ::setenv("FAKE_MODE", m, 1); }

    test::SimPc pc;
};

// The answer loses its surrounding spaces and CRLF. The error keeps only the Error strings of a
// CLIXML stream, dropping Progress and the escaped line breaks, or else the first non-blank line
// of plain stderr. With no output at all, the error falls back to a fixed sentence.
TEST_F(Runner, PowerShellAnswerIsTrimmedAndErrorsComeFromStandardError) {
    struct Case {
        const char* mode;
        bool ok;
        std::string text;
    } cases[] = {
        {"ok", true, "the answer"},
        {"clixml", false, "first second"},
        {"plain", false, "plain failure"},
        {"empty", false, "PowerShell failed"},
        {"bad_utf8", true, "a\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        mode(c.mode);
        auto r = run_powershell("Get-Thing");
        ASSERT_EQ(r.has_value(), c.ok) << c.mode;
        // Compares the value on success and the error otherwise, so one table covers both
        // outcomes.
        EXPECT_EQ(c.ok ? *r : r.error(), c.text) << c.mode;
    }
}

TEST_F(Runner, AReadingScriptPastItsTimeLimitIsStoppedWithASentence) {
    // The sleep is a grandchild holding the pipes open: the limit must not wait for them either.
    mode("hang");
    auto r = run_powershell_within("Get-Thing", std::chrono::seconds(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), too_slow(std::chrono::seconds(1)));
    // A later call in "ok" mode must still succeed, so the timed-out run leaves nothing behind
    // that blocks the next one.
    mode("ok");
    auto fine = run_powershell_within("Get-Thing", std::chrono::seconds(5));
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(*fine, "the answer");
}

TEST_F(Runner, PowerShellGetsItsFixedArgumentsAndTheEncodedScript) {
    mode("args");
    auto r = run_powershell("'x'");
    ASSERT_TRUE(r);
    // The script reaches PowerShell only as the value of -EncodedCommand, after five fixed
    // switches.
    EXPECT_EQ(*r, "[-NoLogo][-NoProfile][-NonInteractive][-ExecutionPolicy][Bypass][-EncodedCommand][" +
                      encode_script("'x'") + "]");
}

// Unlike run_powershell, run_tool returns raw stdout untrimmed. Empty and spaced arguments arrive
// intact. An error starts with the tool's name and falls back to stdout when stderr is empty.
TEST_F(Runner, ToolsKeepTheirOutputAndNameThemselvesInErrors) {
    mode("ok");
    EXPECT_EQ(run_tool("faketool.exe", {}), "  the answer \r\n");
    mode("args");
    EXPECT_EQ(run_tool("faketool.exe", {"/set", "{bootmgr}", "with space", ""}), "[/set][{bootmgr}][with space][]");
    mode("stdout_only");
    EXPECT_EQ(run_tool("faketool.exe", {}).error(), "faketool.exe: said on stdout");
    mode("plain");
    // The prefix is 28 characters: 12 for the name, 2 for ": ", 13 for the message and one
    // trailing space. Only that much of the error is checked.
    EXPECT_EQ(run_tool("faketool.exe", {}).error().substr(0, 28), "faketool.exe: plain failure ");
    EXPECT_EQ(run_tool("nothere.exe", {}).error(),
              "nothere.exe did not start: The system cannot find the file specified.");
}

// A one-field answer that read_answer builds from the parsed JSON through its read function.
struct Small {
    std::uint32_t n;
    static Small read(const Fields& f) { return {f.get<std::uint32_t>("n")}; }
};

// In "long" mode the script prints 7 padded to width 250, which is 249 zeros followed by the
// seven. Only the first 200 characters appear after "): ", so all of them are zeros. A CLIXML
// failure passes through read_answer unchanged.
TEST_F(Runner, ReadAnswerShowsTheFirstTwoHundredCharactersOfABadAnswer) {
    mode("json");
    auto ok = read_answer<Small>("x");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->n, 1u);
    mode("long");
    auto bad = read_answer<Small>("x");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Unexpected answer from Windows (")) << bad.error();
    auto shown = bad.error().substr(bad.error().find("): ") + 3);
    EXPECT_EQ(shown, std::string(200, '0')) << "the first 200 of 249 zeros and a seven";
    mode("clixml");
    EXPECT_EQ(read_answer<Small>("x").error(), "first second");
}

TEST(PsQuote, DoublesSingleQuotes) {
    EXPECT_EQ(ps_quote("it's"), "'it''s'");
    EXPECT_EQ(ps_quote(""), "''");
    EXPECT_EQ(ps_quote("C:\\a b\\'x'"), "'C:\\a b\\''x'''");
    // PowerShell ends a single-quoted string at U+2018 to U+201B as well.
    EXPECT_EQ(ps_quote("Ana\u2019s \u2018x\u201b \u201a"), "'Ana\u2019\u2019s \u2018\u2018x\u201b\u201b \u201a\u201a'");
    // Double quotes and the neighbours of the range stay single.
    EXPECT_EQ(ps_quote("\u201c\u201d\u2017\u201c"), "'\u201c\u201d\u2017\u201c'");
}

// System32 follows the simulated machine's SystemRoot and ignores the process environment, unless
// a test folder is set. An empty test folder clears that override again.
TEST(System32, ComesFromTheMachineNeverFromTheEnvironment) {
    test::SimPc pc;
    ::setenv("SystemRoot", "D:\\Planted", 1);
    ::setenv("PSModulePath", "C:\\Users\\Ana\\Documents\\WindowsPowerShell\\Modules;C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules", 1);
    EXPECT_EQ(system32_path("bcdedit.exe"), "C:\\Windows\\System32\\bcdedit.exe");
    pc.edit([](Json& p) { p["environment"]["SystemRoot"] = "D:\\Win"; });
    EXPECT_EQ(system32_path("a\\b.exe"), "D:\\Win\\System32\\a\\b.exe");
    // What every child inherits: Windows' folders from the machine, the system's modules only.
    os::trust_only_system_folders();
    EXPECT_STREQ(std::getenv("SystemRoot"), "D:\\Win");
    EXPECT_STREQ(std::getenv("PSModulePath"), "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\Modules");
    os::use_windows_folder_for_tests("E:\\Stand-ins");
    EXPECT_EQ(system32_path("bcdedit.exe"), "E:\\Stand-ins\\System32\\bcdedit.exe");
    os::use_windows_folder_for_tests("");
    EXPECT_EQ(system32_path("bcdedit.exe"), "D:\\Win\\System32\\bcdedit.exe");
    // Puts back the machine's SystemRoot and rewrites the process environment from it, so later
    // tests start from C:\Windows.
    pc.edit([](Json& p) { p["environment"]["SystemRoot"] = "C:\\Windows"; });
    os::trust_only_system_folders();
}

TEST(OpenLink, OnlyWebAndSettingsLinksReachTheShell) {
    test::SimPc pc;
    for (const char* link : {"https://uxa.example/help", "ms-settings:batterysaver", "http://uxa.example", "https:/",
                             "ms-setting:x", "ms-settings", "file:///C:/Windows", "javascript:alert(1)", ""})
        open_link(link);
    // Of the nine links, only the https one with a host and the ms-settings one with a page are
    // recorded as opened. Plain http, a truncated https, near-miss settings schemes, file,
    // javascript and the empty string are all dropped.
    EXPECT_EQ(pc.load()["shell"]["opened"], Json::array({"https://uxa.example/help", "ms-settings:batterysaver"}));
}

}  // namespace
}  // namespace uxa
