/*
 * Unit tests for splitting and joining Windows command lines, reading switches and numbers from
 * the argument list, building the window options, and finding the state folder from LOCALAPPDATA.
 * The state-folder test changes LOCALAPPDATA in this process and puts the value back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/args.h"
#include "app/modes.h"
#include "os/cmdline.h"
#include "window/state_folder.h"

namespace uxa {
namespace {

using os::split_command_line;

// Backslashes are literal unless they come before a quote. An even run before a quote is halved
// and the quote toggles quoting; an odd run is halved and the quote is kept. So a\\"b c" gives a\b
// c, and a\\\"b gives a\"b. Doubled quotes inside quotes give one quote, and an unterminated quote
// runs to the end of the line.
TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {R"(a b	c)", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("a""b")", {"a\"b"}},
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"(a\\"b c")", {"a\\b c"}},
        {R"("C:\dir\\" next)", {"C:\\dir\\", "next"}},
        {R"(a\b\\c)", {"a\\b\\\\c"}},
        {R"("" x)", {"", "x"}},
        {"   ", {}},
        {R"("unterminated)", {"unterminated"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.want) << c.line;
}

TEST(CommandLine, QuotingRoundTripsAwkwardArguments) {
    std::vector<std::string> args = {"", "plain", "with space", "tab\there", "quote\"inside", "trailing\\",
                                     "C:\\dir with space\\", "{\"user\":\"a\\\"b\"}", "\\\\server\\share", "\\\""};
    // Joining must quote each argument so that splitting gives back exactly the same list,
    // including empty arguments, trailing backslashes and embedded quotes.
    EXPECT_EQ(split_command_line(os::join_command_line(args)), args);
}

TEST(Switches, ValueFollowsFirstOccurrenceAndLastStandingSwitchIsAbsent) {
    // Switch names are matched case-sensitively. Only the first occurrence's value counts, and a
    // switch at the very end has no value but is still present.
    Args args = {"UxaSetup.exe", "--image", "a.iso", "--image", "b.iso", "--worker"};
    EXPECT_EQ(switch_value(args, "--image"), "a.iso");
    EXPECT_FALSE(switch_value(args, "--worker"));
    EXPECT_TRUE(has_switch(args, "--worker"));
    EXPECT_FALSE(has_switch(args, "--Worker"));
    EXPECT_FALSE(switch_value({"--image", "x"}, "--image")) << "the program's own name is never a switch";
    EXPECT_FALSE(switch_value({"p", "--image", "bad\xff"}, "--image")) << "not valid Unicode";
}

TEST(Switches, NumbersAreUnsignedThirtyTwoBit) {
    // A leading '+' is accepted; '-', a lone '+', the empty text and 2^32 are refused.
    EXPECT_EQ(switch_number({"p", "--test-disk", "+3"}, "--test-disk"), 3u);
    for (const char* bad : {"-3", "+", "4294967296", ""})
        EXPECT_FALSE(switch_number({"p", "--test-disk", bad}, "--test-disk")) << bad;
}

TEST(WindowOptions, SelfTestMeansPracticeRun) {
    // --self-test implies a practice run with fixed release details.
    auto o = window_options({"p", "--self-test", "/tmp/shots"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->dry_run);
    EXPECT_EQ(o->self_test, "/tmp/shots");
    EXPECT_EQ(o->release.version, "2.0.0");
    EXPECT_EQ(o->release.size, 10045227008ull);
    auto plain = window_options({"p"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->dry_run);
    EXPECT_FALSE(plain->image);
    EXPECT_FALSE(plain->test_disk);
}


// A relative state folder would land wherever the run starts (System32 for an elevated one).
TEST(StateFolder, OnlyAnAbsoluteLocalAppData) {
    const char* saved = std::getenv("LOCALAPPDATA");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string kept = saved ? saved : "";
    struct Case {
        const char* value;  // nullptr: unset
        std::optional<std::string> want;
    } cases[] = {
        {"C:\\Users\\Ana\\AppData\\Local", "C:\\Users\\Ana\\AppData\\Local\\Uxa\\Setup"},
        {"\\\\server\\home\\ana", "\\\\server\\home\\ana\\Uxa\\Setup"},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"AppData\\Local", std::nullopt},
        {"C:AppData", std::nullopt},
        {"\\Users\\Ana", std::nullopt},
        {"\\\\", std::nullopt},
    };
    // Accepted: a drive-letter path and a UNC path. Refused: unset, empty, relative,
    // drive-relative ("C:AppData"), rooted without a drive, and a bare "\\".
    for (const auto& c : cases) {
        if (c.value) ::setenv("LOCALAPPDATA", c.value, 1);
        else ::unsetenv("LOCALAPPDATA");
        auto dir = state_dir();
        if (c.want) {
            EXPECT_EQ(dir.value_or("?"), *c.want) << (c.value ? c.value : "unset");
        } else {
            ASSERT_FALSE(dir) << (c.value ? c.value : "unset");
            EXPECT_TRUE(dir.error().starts_with("Windows didn't say where your own app data folder is")) << dir.error();
        }
    }
    // Puts LOCALAPPDATA back as it was, or unsets it if it was unset.
    if (saved) ::setenv("LOCALAPPDATA", kept.c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace uxa
