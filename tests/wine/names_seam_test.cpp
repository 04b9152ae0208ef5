// Windows' own name rules, as Wine implements them: the oracle for the
// simulated PC's (tests/unit/sim/names_test.cpp runs the same pairs there).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scratch.h"
#include "../support/name_cases.h"
#include "os/files.h"
#include "os/folder_copy.h"
#include "os/held_folder.h"
#include "os/names.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

std::string fresh_folder(const char* name) { return os::win::narrow(test::fresh_scratch(name).wstring()); }

// A file made under one name opens under the other exactly when they are one
// name, and the seam's key says the same.
TEST(WindowsNames, CaseFollowsTheUpperCaseTable) {
    for (const auto& p : test::kNamePairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        std::string dir = fresh_folder("uxa-names");
        EXPECT_EQ(os::name_key(p.a) == os::name_key(p.b), p.one_name);
        ASSERT_TRUE(os::write_file_atomic(dir + "\\" + p.a, "first"));
        EXPECT_EQ(os::file_exists(dir + "\\" + p.b), p.one_name);
    }
}

// COPY_FILE_FAIL_IF_EXISTS: a name the target holds in another case stays as it was.
TEST(WindowsNames, ACopyNeverReplacesAFile) {
    std::string from = fresh_folder("uxa-copy-from"), to = fresh_folder("uxa-copy-to");
    ASSERT_TRUE(os::write_file_atomic(from + "\\\xc3\xa9t\xc3\xa9.txt", "new"));
    ASSERT_TRUE(os::write_file_atomic(from + "\\fresh.txt", "new"));
    ASSERT_TRUE(os::write_file_atomic(to + "\\\xc3\x89T\xc3\x89.TXT", "kept"));
    auto held = os::HeldFolder::open(from);
    ASSERT_TRUE(held) << held.error();
    auto copy = os::FolderCopy::open(*held, to);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->copy("\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_TRUE(copy->copy("fresh.txt"));
    EXPECT_FALSE(copy->copy("fresh.txt"));
    EXPECT_EQ(os::read_file(to + "\\\xc3\x89T\xc3\x89.TXT"), "kept");
}

}  // namespace
}  // namespace uxa
