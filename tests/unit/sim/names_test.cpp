// The simulated PC's file names follow Windows' rules: one name whatever its
// case by Windows' upper-case table, at most 255 characters, no device names,
// and a copy that never replaces a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "os/files.h"
#include "os/folder_copy.h"
#include "os/held_folder.h"
#include "os/names.h"
#include "os/sim/pc.h"
#include "support/images.h"
#include "support/name_cases.h"
#include "support/sim_pc.h"

namespace uxa::sim {
namespace {

namespace fs = std::filesystem;

// A file made under one name is found under the other exactly when Windows
// takes them for one name; making the second then writes the first.
TEST(SimNames, CaseFollowsWindowsUpperCaseTable) {
    for (const auto& p : test::kNamePairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        test::SimPc pc;
        ASSERT_TRUE(os::create_directories("C:\\Names"));
        EXPECT_EQ(os::name_key(p.a) == os::name_key(p.b), p.one_name);
        ASSERT_TRUE(os::write_file_atomic(std::string("C:\\Names\\") + p.a, "first"));
        EXPECT_EQ(os::file_exists(std::string("C:\\NAMES\\") + p.b), p.one_name);
        ASSERT_TRUE(os::write_file_atomic(std::string("C:\\Names\\") + p.b, "second"));
        EXPECT_EQ(std::distance(fs::directory_iterator(pc.host("C:\\Names")), fs::directory_iterator()),
                  p.one_name ? 1 : 2);
        EXPECT_EQ(os::read_file(std::string("C:\\Names\\") + p.a), p.one_name ? "second" : "first");
    }
}

// Names Windows refuses make nothing; names beside them are fine.
TEST(SimNames, LongAndDeviceNamesAreRefused) {
    struct Case {
        std::string name;
        bool taken;
    } cases[] = {
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {std::string(251, 'a') + ".txt", true},
        {"CON", false},
        {"con.txt", false},
        {"Nul", false},
        {"aux .log", false},
        {"COM1", false},
        {"lpt9.dat", false},
        {"COM\xc2\xb9", false},  // COM¹
        {"COM0", true},
        {"CONSOLE", true},
        {"nul-not", true},
        {"LPT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimPc pc;
        ASSERT_TRUE(os::create_directories("C:\\Names"));
        std::string path = "C:\\Names\\" + c.name;
        EXPECT_EQ(os::create_empty(path).has_value(), c.taken);
        EXPECT_EQ(os::create_directories("C:\\Names\\Dir\\" + c.name).has_value(), c.taken);
        EXPECT_EQ(os::file_exists(path), c.taken);
        std::size_t made = 0;
        for (const auto& e : fs::recursive_directory_iterator(pc.host("C:\\"))) made += e.path().filename() == c.name;
        EXPECT_EQ(made, c.taken ? 2u : 0u);
    }
}

// Two host entries that are one name for Windows (planted by hand): neither
// hides the other, the name can't be used at all.
TEST(SimNames, AnExactMatchNeverHidesACaseVariant) {
    test::SimPc pc;
    pc.put_file("C:\\Names\\notes.txt", "lower");
    std::ofstream(pc.host("C:\\Names") + "/NOTES.txt") << "upper";
    for (const char* name : {"notes.txt", "NOTES.txt", "Notes.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(os::read_file(std::string("C:\\Names\\") + name));
        EXPECT_FALSE(os::write_file_atomic(std::string("C:\\Names\\") + name, "x"));
    }
    EXPECT_EQ(test::read_bytes(pc.host("C:\\Names") + "/notes.txt"), "lower");
    EXPECT_EQ(test::read_bytes(pc.host("C:\\Names") + "/NOTES.txt"), "upper");
}

// A copy fails on a name the target holds in any case, and changes nothing
// there; a folder of that name is the one its files go into.
TEST(SimNames, ACopyNeverReplacesAFile) {
    test::SimPc pc;
    pc.put_file("C:\\From\\\xc3\xa9t\xc3\xa9.txt", "new");  // été.txt
    pc.put_file("C:\\From\\same.txt", "new");
    pc.put_file("C:\\From\\fresh.txt", "new");
    pc.put_file("C:\\To\\\xc3\x89T\xc3\x89.TXT", "kept");  // ÉTÉ.TXT
    pc.put_file("C:\\To\\same.txt", "kept");
    pc.put_file("C:\\To\\Photos\\a.jpg", "kept");
    auto from = os::HeldFolder::open("C:\\From");
    ASSERT_TRUE(from) << from.error();
    auto copy = os::FolderCopy::open(*from, "C:\\To");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->copy("\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_FALSE(copy->copy("same.txt"));
    EXPECT_TRUE(copy->copy("fresh.txt"));
    EXPECT_FALSE(copy->copy("fresh.txt"));
    EXPECT_TRUE(copy->make_folder("PHOTOS"));
    EXPECT_FALSE(copy->make_folder("same.TXT"));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(pc.host("C:\\To"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"\xc3\x89T\xc3\x89.TXT", "same.txt", "fresh.txt", "Photos"}));
    EXPECT_EQ(test::read_bytes(pc.host("C:\\To\\\xc3\x89T\xc3\x89.TXT")), "kept");
    EXPECT_EQ(test::read_bytes(pc.host("C:\\To\\same.txt")), "kept");
    EXPECT_EQ(test::read_bytes(pc.host("C:\\To\\fresh.txt")), "new");
}

}  // namespace
}  // namespace uxa::sim
