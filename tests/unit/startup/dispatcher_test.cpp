// The dispatcher: which GRUB images get one, and how it is put on and taken
// off a simulated PC's EFI partition, journaled first, never over a file
// another system left there.
#include "startup/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "startup/esp_access.h"
#include "support/grub_image.h"
#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// dispatch_folder gives a folder name only for the known start script, with tabs turned to spaces
// or trailing blank lines allowed, and a prefix of /EFI/ followed by one plain name other than uxa
// or uxa-start, matched ignoring case. An extra line, a cut script, an empty script, a nested,
// empty, ".." or spaced name, or a non-EFI prefix is refused with a non-empty reason.
TEST(Dispatcher, OnlyTheKnownStartWithAnEfiFolderPrefixGetsOne) {
    const std::string known = std::string(known_grub_script());
    std::string reflowed = known;
    for (auto& c : reflowed)
        if (c == '\t') c = ' ';
    struct Case {
        std::string prefix, script, folder;  // folder: empty for none
    } cases[] = {
        {"/EFI/debian", known, "debian"},
        {"/efi/ubuntu", reflowed + "\n\n", "ubuntu"},
        {"/EFI/debian", known + "configfile $prefix/grub.cfg\n", ""},
        {"/EFI/debian", known.substr(known.find("if [ -e")), ""},
        {"/EFI/debian", "", ""},
        {"(memdisk)/boot/grub", known, ""},
        {"/boot/grub", known, ""},
        {"/EFI/", known, ""},
        {"/EFI/a/b", known, ""},
        {"/EFI/..", known, ""},
        {"/EFI/a b", known, ""},
        {"/EFI/UXA", known, ""},
        {"/EFI/uxa-start", known, ""},
    };
    for (const auto& c : cases) {
        auto folder = dispatch_folder({c.prefix, c.script});
        EXPECT_EQ(folder.value_or(""), c.folder) << c.prefix << "\n" << c.script;
        if (!folder) {
            EXPECT_FALSE(folder.error().empty());
        }
    }
}

// Debian's signed GRUB itself: the form the dispatcher is written for.
TEST(Dispatcher, DebiansSignedGrubGetsOne) {
    // The test is skipped on hosts where that image file is absent.
    if (!fs::exists(test::kSignedGrub)) GTEST_SKIP() << test::kSignedGrub << " isn't installed";
    auto start = read_grub_start(test::read_bytes(test::kSignedGrub));
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(dispatch_folder(*start).value_or("none"), "debian");
}

// Fixture with the EFI partition reached on a simulated PC. At each save, the save callback
// records whether kFile exists, and it fails with "disk full" when fail_save is set.
struct Esp {
    test::SimPc pc;
    EspDrive drive = reach_esp().value();
    Journal j;
    std::vector<bool> file_at_save;  // whether the dispatcher was there at each save
    bool fail_save = false;
    std::vector<std::string> notes;
    SaveJournal save = [this] {
        file_at_save.push_back(has(kFile));
        return fail_save ? SaveResult(std::unexpected(std::string("disk full"))) : SaveResult{};
    };
    static constexpr const char* kFile = "EFI\\debian\\x86_64-efi\\grub.cfg";

    std::string root() const { return drive.root(); }
    bool has(std::string_view rel) const { return fs::exists(pc.host(root() + std::string(rel))); }
    std::string file(std::string_view rel) const { return test::read_bytes(pc.host(root() + std::string(rel))); }
    // Notes the call reports are collected into notes.
    std::expected<void, std::string> put(const std::string& grub) {
        return put_dispatcher(j, save, root(), grub, [this](std::string_view n) { notes.emplace_back(n); });
    }
};

// dispatcher_made lists only the folders this call created. With a leftover \EFI\debian, only
// x86_64-efi is listed, so the undo removes that folder and keeps the leftover grub.cfg byte for
// byte.
TEST(Dispatcher, IsJournaledBeforeItIsWrittenAndTakenOffAsItWasFound) {
    const std::string leftover = "search.fs_uuid 0000-1111 root\nconfigfile ($root)/boot/grub/grub.cfg\n";
    struct Case {
        std::string what;
        std::string before;  // what \EFI\debian held: "" none, else its grub.cfg
        std::vector<std::string> made;
    } cases[] = {
        {"clean", "", {"debian", "debian\\x86_64-efi"}},
        {"a leftover vendor folder", leftover, {"debian\\x86_64-efi"}},
    };
    for (const auto& c : cases) {
        Esp e;
        if (!c.before.empty()) e.pc.put_file(e.root() + "EFI\\debian\\grub.cfg", c.before);
        ASSERT_TRUE(e.put(test::grub_efi("/EFI/debian"))) << c.what;
        EXPECT_EQ(e.j.dispatcher, "debian") << c.what;
        EXPECT_EQ(e.j.dispatcher_made, c.made) << c.what;
        ASSERT_FALSE(e.file_at_save.empty());
        // The last save ran while kFile was still absent.
        EXPECT_FALSE(e.file_at_save.back()) << c.what << ": saved only after the file was written";
        // Only a folder Setup made means GRUB looked for /.disk/info before.
        EXPECT_EQ(e.file(Esp::kFile), dispatcher_cfg(c.before.empty())) << c.what;
        EXPECT_TRUE(e.notes.empty());
        // Again, as a retry does: the same file, the same record.
        ASSERT_TRUE(e.put(test::grub_efi("/EFI/debian"))) << c.what;
        EXPECT_EQ(e.j.dispatcher_made, c.made) << c.what;
        EXPECT_EQ(e.file(Esp::kFile), dispatcher_cfg(c.before.empty())) << c.what;

        // remove_dispatcher clears both journal fields and deletes only the folders in
        // dispatcher_made.
        remove_dispatcher(e.j, e.root());
        EXPECT_FALSE(e.j.dispatcher || e.j.dispatcher_made) << c.what;
        EXPECT_FALSE(e.has("EFI\\debian\\x86_64-efi")) << c.what;
        EXPECT_EQ(e.has("EFI\\debian"), !c.before.empty()) << c.what;
        if (!c.before.empty()) {
            EXPECT_EQ(e.file("EFI\\debian\\grub.cfg"), c.before) << c.what;
        }
    }
}

// A kFile that holds something else is refused. The error names its Windows path, and the file is
// left untouched. The undo leaves it too, even when the journal claims the dispatcher.
TEST(Dispatcher, AForeignFileAnUnknownGrubOrAFailedSaveWritesNothing) {
    {
        Esp e;
        e.pc.put_file(e.root() + Esp::kFile, "configfile /other.cfg\n");
        auto r = e.put(test::grub_efi("/EFI/debian"));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("\\EFI\\debian\\x86_64-efi\\grub.cfg"), std::string::npos) << r.error();
        EXPECT_EQ(e.file(Esp::kFile), "configfile /other.cfg\n");
        EXPECT_FALSE(e.j.dispatcher);
        // Someone put it there after Setup's: the undo leaves it too.
        e.j.dispatcher = "debian";
        remove_dispatcher(e.j, e.root());
        EXPECT_EQ(e.file(Esp::kFile), "configfile /other.cfg\n");
    }
    // An unreadable image, a script with an extra line, or a memdisk prefix is not an error.
    // Nothing is written, and exactly one note is given.
    for (const std::string& grub : {std::string("grub"), test::grub_efi("/EFI/debian", "configfile $prefix/x.cfg\n"),
                                    test::grub_efi("(memdisk)/boot/grub")}) {
        Esp e;
        ASSERT_TRUE(e.put(grub));
        EXPECT_FALSE(e.j.dispatcher);
        EXPECT_FALSE(e.has("EFI\\debian"));
        EXPECT_EQ(e.notes.size(), 1u);
    }
    Esp e;
    e.fail_save = true;
    // The save error is returned as it is, and nothing reaches the disk.
    EXPECT_EQ(e.put(test::grub_efi("/EFI/debian")).error(), "disk full");
    EXPECT_FALSE(e.has("EFI\\debian"));
}

}  // namespace
}  // namespace uxa
