// The environment block and the GRUB texts, proven against Debian's GRUB tools:
// grub-editenv reads and writes the same blocks, grub-script-check accepts every text.
#include <gtest/gtest.h>

#include <filesystem>

#include "startup/env_block.h"
#include "startup/dispatcher.h"
#include "startup/grub_cfg.h"
#include "support/sim_pc.h"
#include "support/images.h"

namespace uxa {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Looks only in these three directories, not on PATH. Tests that need the tool skip when it is
// absent.
bool have(const char* tool) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/"})
        if (std::filesystem::exists(std::string(dir) + tool)) return true;
    return false;
}

// `grub-editenv FILE list` as name=value lines.
std::string grub_list(const std::string& file) {
    // A failed run is reported but not fatal, and the output is returned anyway.
    auto r = test::run_program({file, "list"}, "grub-editenv");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The samples cover what the writer must escape and read back: backslashes, an embedded newline, a
// trailing backslash, an empty value and '=' inside a value.
const Vars kSamples[] = {
    {{"uxa_armed", "1"}},
    {{"uxa_armed", "0"}, {"uxa_installed", "1"}, {"uxa_start", "uxa"}},
    {{"path", "C:\\Users\\Ana"}, {"two", "line\nfeed"}, {"tail", "ends\\"}},
    {{"empty", ""}, {"eq", "a=b=c"}},
};

TEST(EnvBlock, WrittenBlocksReadBackThroughGrubEditenv) {
    if (!have("grub-editenv")) GTEST_SKIP() << "grub-editenv is missing (Debian's grub-common)";
    std::string dir = test::make_temp_dir(), file = dir + "/grubenv";
    for (const auto& vars : kSamples) {
        // These samples are small, so each block comes out padded to exactly 1024 bytes.
        std::string block = write_env_block(vars);
        EXPECT_EQ(block.size(), 1024u);
        test::write_bytes(file, block);
        // grub-editenv prints values as stored, escapes removed
        std::string want;
        // Built in the samples' order, so the block must keep the order in which variables were
        // given.
        for (const auto& [n, v] : vars) want += n + "=" + v + "\n";
        EXPECT_EQ(grub_list(file), want);
        std::map<std::string, std::string> mine(vars.begin(), vars.end());
        // Read back as a map; the samples have no repeated names, so nothing collapses.
        EXPECT_EQ(read_env_block(block), mine);
    }
    test::remove_tree(dir);
}

TEST(EnvBlock, BlocksMadeByGrubEditenvReadTheSame) {
    if (!have("grub-editenv")) GTEST_SKIP() << "grub-editenv is missing (Debian's grub-common)";
    std::string dir = test::make_temp_dir(), file = dir + "/grubenv";
    for (const auto& vars : kSamples) {
        // Removed so that each sample's block holds none of the previous sample's variables.
        std::filesystem::remove(file);
        ASSERT_EQ(test::run_program({file, "create"}, "grub-editenv").exit_code, 0);
        std::vector<std::string> args = {file, "set"};
        for (const auto& [n, v] : vars) args.push_back(n + "=" + v);
        ASSERT_EQ(test::run_program(args, "grub-editenv").exit_code, 0);
        std::string bytes = test::read_bytes(file);
        std::map<std::string, std::string> want(vars.begin(), vars.end());
        // One set call per sample stores all its variables at once.
        EXPECT_EQ(read_env_block(bytes), want);  // its own comment line is passed over
    }
    // The file now holds the last sample. Unsetting eq must leave a block that no longer has it.
    ASSERT_EQ(test::run_program({file, "unset", "eq"}, "grub-editenv").exit_code, 0);
    EXPECT_FALSE(read_env_block(test::read_bytes(file)).contains("eq"));
    test::remove_tree(dir);
}

TEST(EnvBlock, PaddingEscapesAndOddLines) {
    // header 25 + "v=" + value + "\n" exactly 1024: no padding at all
    std::string value(1024 - 25 - 3, 'x');
    // The header is 25 bytes; "v=", 996 x's and "\n" make 999 more, so 1024 exactly.
    std::string full = write_env_block({{"v", value}});
    EXPECT_EQ(full.size(), 1024u);
    EXPECT_EQ(full.back(), '\n');
    // Two bytes over gives 1026: the block is neither cut nor refused.
    EXPECT_EQ(write_env_block({{"v", value + "yy"}}).size(), 1026u);  // over: written as it is
    // A newline in a value is written as a backslash followed by the newline.
    EXPECT_NE(write_env_block({{"a", "x\ny"}}).find("a=x\\\ny\n"), std::string::npos);

    struct Case {
        std::string_view bytes;
        std::map<std::string, std::string> vars;
    };
    // Rows show what read_env_block expects. The header and "#" lines are comments. A line without
    // '=' and an empty line are skipped. A repeated name keeps the last value (b=3). A backslash
    // keeps the character after it, and a lone backslash at the end is dropped. Spaces and an
    // empty name are kept as they are. A last line without a newline still counts.
    const Case cases[] = {
        {"# GRUB Environment Block\nnoequals\n\n#a=1\nb=2\nb=3\n", {{"b", "3"}}},
        {"a=x\\\ny\nc=\\q\\\\", {{"a", "x\ny"}, {"c", "q\\"}}},
        {"a=ends\\", {{"a", "ends"}}},
        {"=v\n x = y \n", {{"", "v"}, {" x ", " y "}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_env_block(c.bytes), c.vars) << c.bytes;
}

TEST(GrubTexts, EveryTextPassesGrubScriptCheck) {
    if (!have("grub-script-check")) GTEST_SKIP() << "grub-script-check is missing (Debian's grub-common)";
    std::string dir = test::make_temp_dir(), file = dir + "/t.cfg";
    // Both door and dispatcher texts are checked, with and without the flag each takes.
    std::vector<std::string> texts = {door_cfg(false), door_cfg(true), dispatcher_cfg(false), dispatcher_cfg(true)};
    // Three identifiers: a plain one, none, and one full of spaces, '$', ';', a backslash, a quote
    // and braces, which the finder must quote to stay valid script.
    for (bool bitlocker : {false, true})
        for (auto id : {std::optional<std::string>("2026-04-23-10-15-42-00"), std::optional<std::string>(),
                        std::optional<std::string>("20 6-0$-x;-1\\-\"2-{3}-00")})
            texts.push_back(image_finder_cfg(id, bitlocker));
    // All four combinations of BitLocker and marker.
    for (bool bitlocker : {false, true})
        for (bool marker : {false, true})
            texts.push_back(setup_cfg("2026-12-11T22:50:00Z", bitlocker, marker, "0f8e5a3c-1d2b-4c6a-9e7f-123456789abc"));
    for (const auto& text : texts) {
        test::write_bytes(file, text);
        auto r = test::run_program({file}, "grub-script-check");
        // The text itself is printed on failure, so the offending line can be found.
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err << text;
    }
    test::remove_tree(dir);
}

TEST(GrubTexts, ConditionsPickTheirLines) {
    auto has = [](const std::string& text, std::string_view line) { return text.find(line) != std::string::npos; };
    // Setup's text nests this one tab deeper, so the check adds a tab in front.
    const std::string windows = "\tif chainloader \"${uxa_efi_dev}/EFI/Microsoft/Boot/bootmgfw.efi\"; then\n";
    const std::string repair = "\tif [ -f \"${uxa_efi_dev}/EFI/uxa-repair/grub.cfg\"";
    const std::string key = "\t# ask for its recovery key, so the firmware starts it, as its next choice.\n\texit\n";
    for (bool bitlocker : {false, true})
        for (bool marker : {false, true}) {
            auto t = setup_cfg("2026-12-11T22:50:00Z", bitlocker, marker, "abc");
            EXPECT_EQ(has(t, "\t" + windows), !bitlocker);  // two tabs deep
            EXPECT_EQ(has(t, key), bitlocker);
            EXPECT_EQ(has(t, repair), marker);
            EXPECT_TRUE(t.starts_with("# Written by Uxa Setup on 2026-12-11T22:50:00Z. The Uxa image's"));
            EXPECT_TRUE(has(t, "\n\tset uxa_transfer=abc\n\texport uxa_transfer\n"));
            EXPECT_TRUE(t.ends_with("\tsleep 6\n\texit\nfi\n"));
        }
    // With the marker, the text grows by exactly the length of this block, so the marker adds
    // these lines and changes nothing else.
    EXPECT_EQ(setup_cfg("T", false, true, "g").size() - setup_cfg("T", false, false, "g").size(),
              std::string_view("\t# Images that don't write uxa_installed: Uxa's installer leaves her\n"
                               "\t# loader and Uxa Repair's menu here, and neither was here before Setup.\n"
                               "\tif [ -f \"${uxa_efi_dev}/EFI/uxa-repair/grub.cfg\" -a -f "
                               "\"${uxa_efi_dev}/EFI/ubuntu/shimx64.efi\" ]; then\n\t\tset uxa_start=uxa\n\tfi\n")
                  .size());
    // Only door_cfg(true) hands on to the menu under EFI/ubuntu. Without it, the door ends by
    // exiting to the firmware.
    EXPECT_TRUE(has(door_cfg(true), "\t\tconfigfile \"${uxa_door}/EFI/ubuntu/grub.cfg\"\n"));
    EXPECT_FALSE(has(door_cfg(false), "configfile"));
    EXPECT_TRUE(door_cfg(false).ends_with("fi\n# Nothing started: the firmware's next choice.\nexit\n"));
}

// The finder: the image when found, else Windows (or the firmware with
// BitLocker on), but only when the door didn't source it.
TEST(GrubTexts, TheFinderAlwaysLeadsSomewhere) {
    auto has = [](const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; };
    // The search and configfile block appears only when an identifier is given; with none, the
    // text holds no "search" at all.
    const std::string found = "if search --no-floppy --fs-uuid --set=root 'ID'; then\n\tset prefix=($root)/boot/grub\n"
                              "\tconfigfile $prefix/grub.cfg\nfi\n";
    // Windows is chainloaded from the device the finder ran from. With BitLocker it is left to the
    // firmware: the finder exits instead.
    const std::string windows = "\tset root=\"${uxa_dev}\"\n\tif chainloader \"${uxa_dev}/EFI/Microsoft/Boot/bootmgfw.efi\"; "
                                "then\n\t\tboot\n\tfi\n";
    for (bool bitlocker : {false, true})
        for (auto id : {std::optional<std::string>("ID"), std::optional<std::string>()}) {
            auto t = image_finder_cfg(id, bitlocker);
            EXPECT_EQ(has(t, found), id.has_value()) << t;
            EXPECT_EQ(has(t, "search"), id.has_value()) << t;
            EXPECT_EQ(has(t, windows), !bitlocker) << t;
            EXPECT_EQ(has(t, "\texit\n\t# Nothing started"), bitlocker) << t;
            // uxa_dev is taken by regexp from the device part of cmdpath, the "(...)" prefix.
            EXPECT_TRUE(has(t, "if [ -z \"${uxa_door}\" ]; then\n\tset uxa_dev=\"\"\n"
                               "\tregexp --set=1:uxa_dev '^(\\([^)]+\\))' \"${cmdpath}\"\n")) << t;
            EXPECT_TRUE(t.ends_with("\tsleep 6\n\texit\nfi\n")) << t;
            // finder_identifier reads the identifier back out of the text, and gives nullopt when
            // the text has none.
            EXPECT_EQ(finder_identifier(t), id);
        }
    // An empty argument after --set=root yields no identifier.
    EXPECT_EQ(finder_identifier("search --no-floppy --fs-uuid --set=root \n"), std::nullopt);
    // An unquoted identifier runs up to the end of its line.
    EXPECT_EQ(finder_identifier("search --no-floppy --fs-uuid --set=root 2026-04-23-10-15-42-00\nset"),
              "2026-04-23-10-15-42-00");
}

}  // namespace
}  // namespace uxa

namespace uxa {
namespace {

// GRUB copies whatever date bytes the image holds: the finder quotes them,
// or, where GRUB couldn't be given them in one word, searches for nothing.
TEST(GrubTexts, TheFinderQuotesAnyIdentifierOrSearchesForNone) {
    // Identifiers with a single quote, a newline or a non-ASCII byte, and the empty one, get no
    // search at all. The rest, including spaces and shell characters, are searched for.
    struct Case {
        std::string id;
        bool searched;
    } cases[] = {
        {"2026-04-23-10-15-42-00", true},
        {"20 6-0$-x;-1\\-\"2-{3}-00", true},
        {"2026-04-23-10-15-42-0'", false},
        {"2026-04-23-10-15-42-0\n", false},
        {"2026-04-23-10-15-42-\xc3\xa9", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string finder = image_finder_cfg(c.id, false);
        EXPECT_EQ(finder.find("search") != std::string::npos, c.searched) << c.id << finder;
        // A searched identifier must read back byte for byte, however it was quoted.
        EXPECT_EQ(finder_identifier(finder), c.searched ? std::optional(c.id) : std::nullopt) << c.id;
    }
    // A finder an older Setup wrote names its identifier bare.
    EXPECT_EQ(finder_identifier("search --no-floppy --fs-uuid --set=root 2026-01-02-03-04-05-06\n"),
              "2026-01-02-03-04-05-06");
}

}  // namespace
}  // namespace uxa
