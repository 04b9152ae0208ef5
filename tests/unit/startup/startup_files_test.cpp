// Setup's files on a simulated PC's EFI partition: reaching it, the loaders,
// the room checks and the door.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "image/verify.h"
#include "os/input_file.h"
#include "startup/env_block.h"
#include "startup/esp_access.h"
#include "startup/grub_cfg.h"
#include "startup/startup_files.h"
#include "support/grub_image.h"
#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// Braced and upper case. The job passes bare_guid of it, and uxa-setup.cfg is expected to name the
// lower-case GUID without braces.
constexpr const char* kShared = "{0F8E5A3C-1D2B-4C6A-9E7F-123456789ABC}";

// Members are initialized in declaration order, so the simulated PC exists before reach_esp runs.
// value() makes a failed reach throw, ending the test.
struct Esp {
    test::SimPc pc;
    std::string images = test::make_temp_dir();
    EspDrive drive = reach_esp().value();
    Journal j;
    // Counts journal saves; save itself always succeeds.
    int saves = 0;
    SaveJournal save = [this] { ++saves; return SaveResult{}; };
    ~Esp() { test::remove_tree(images); }

    std::string root() const { return drive.root(); }
    // An ESP path is root() plus a backslash path; pc.host maps it to the host file behind the
    // simulated drive.
    std::string file(std::string_view rel) const { return test::read_bytes(pc.host(root() + std::string(rel))); }
    bool has(std::string_view rel) const { return fs::exists(pc.host(root() + std::string(rel))); }
    // Sets the free space of the partition that holds the drive's letter, which the room checks
    // read.
    void set_free(std::uint64_t bytes) {
        pc.edit([&](Json& p) {
            for (auto& part : p["disks"][0]["partitions"])
                if (part.value("letter", "") == std::string(1, drive.letter)) part["free"] = bytes;
        });
    }
    // An image as the start-up step reads it (there, from the setup partition).
    IsoImage opened(const std::string& path) {
        // Shared so that the reader lambda kept in the IsoImage keeps the file open after opened
        // returns.
        auto file = std::make_shared<os::InputFile>(os::InputFile::open(path).value());
        return open_iso([file](std::uint64_t at, void* buffer, std::size_t n) { return file->read_at(at, buffer, n); })
            .value();
    }
    IsoImage image(const test::Tree& tree) { return opened(test::make_iso(images, "uxa.iso", tree)); }
    StartupFilesJob job(std::optional<IsoImage> image) const {
        // The start-up job: ESP root, image (or none), the bare transfer GUID and the time stamp
        // written into Setup's text.
        return {root(), std::move(image), bare_guid(kShared), "2026-12-11T22:50:00Z"};
    }
};

// The first letter tried is Z and the next free one Y. Once leave_esp drops the letter and D to Z
// are all taken, no letter is left and reach_esp fails with kNoEspLetter.
TEST(ReachEsp, LettersFromZDownAndNoneLeft) {
    test::SimPc pc;
    auto d = reach_esp();
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->letter, 'Z');
    EXPECT_TRUE(fs::exists(pc.host("Z:\\EFI\\Microsoft\\Boot\\bootmgfw.efi")));
    EXPECT_EQ(free_esp_letter(), 'Y');
    ASSERT_TRUE(leave_esp(*d));
    EXPECT_FALSE(pc.load()["disks"][0]["partitions"][0].contains("letter"));
    pc.edit([](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        for (char l = 'D'; l <= 'Z'; ++l) parts.push_back({{"letter", std::string(1, l)}, {"type", "x"}});
    });
    EXPECT_EQ(free_esp_letter(), std::nullopt);
    EXPECT_EQ(reach_esp().error(), kNoEspLetter);
}

TEST(PutStartupFiles, WritesTheLoadersTheConfigurationAndAnArmedGrubenv) {
    Esp e;
    // A folder already on the ESP, so efi_before must list it.
    e.pc.put_file(e.root() + "EFI\\ubuntu\\grub.cfg", "x");
    auto tree = test::installer_tree();
    auto r = put_startup_files(e.j, e.save, e.job(e.image(tree)));
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(e.j.efi_before);
    // Sorted so the check does not depend on the order folders are listed in.
    std::sort(e.j.efi_before->begin(), e.j.efi_before->end());
    EXPECT_EQ(e.j.efi_before, (std::vector<std::string>{"Microsoft", "ubuntu"}));
    EXPECT_TRUE(e.j.esp_dir);
    EXPECT_EQ(e.file("EFI\\uxa\\shimx64.efi"), tree["EFI/BOOT/BOOTX64.EFI"]);
    EXPECT_EQ(e.file("EFI\\uxa\\grubx64.efi"), tree["EFI/BOOT/GRUBX64.EFI"]);
    EXPECT_EQ(e.file("EFI\\uxa\\mmx64.efi"), tree["EFI/BOOT/MMX64.EFI"]);
    EXPECT_EQ(read_env_block(e.file("EFI\\uxa\\grubenv")), (std::map<std::string, std::string>{{"uxa_armed", "1"}}));
    // The identifier comes from the installer tree image's date.
    EXPECT_EQ(e.file("EFI\\uxa\\grub.cfg"), image_finder_cfg("2026-04-23-10-15-42-00", false));
    auto cfg = e.file("EFI\\uxa\\uxa-setup.cfg");
    EXPECT_NE(cfg.find("set uxa_transfer=0f8e5a3c-1d2b-4c6a-9e7f-123456789abc\n"), std::string::npos);
    EXPECT_EQ(cfg.find("uxa-repair"), std::string::npos);  // ubuntu was there before Setup: no marker lines

    // A second run keeps the first list, and with no image needs the files already there.
    e.j.efi_before = std::vector<std::string>{"first"};
    e.j.bitlocker = true;
    ASSERT_TRUE(put_startup_files(e.j, e.save, e.job(std::nullopt)));
    EXPECT_EQ(e.j.efi_before, std::vector<std::string>{"first"});
    // The finder looks for the same image, and leaves Windows to the firmware now.
    EXPECT_EQ(e.file("EFI\\uxa\\grub.cfg"), image_finder_cfg("2026-04-23-10-15-42-00", true));
    // With one loader gone and no image to copy it from, the run must fail.
    fs::remove(e.pc.host(e.root() + "EFI\\uxa\\mmx64.efi"));
    EXPECT_EQ(put_startup_files(e.j, e.save, e.job(std::nullopt)).error(),
              "Uxa's startup files are missing, and Setup has no Uxa image to take them from.");
}

// A loader missing from the image, or one too big to be a loader, is refused before anything is written.
TEST(PutStartupFiles, MissingOrOversizedLoadersWriteNothing) {
    Esp e;
    auto tree = test::installer_tree();
    tree.erase("EFI/BOOT/MMX64.EFI");
    EXPECT_EQ(put_startup_files(e.j, e.save, e.job(e.image(tree))).error(), "EFI/BOOT/MMX64.EFI is missing from the image");
    tree = test::installer_tree();
    // One byte over 32 MiB is refused as a loader.
    tree["EFI/BOOT/GRUBX64.EFI"] = std::string((32 << 20) + 1, 'g');
    EXPECT_FALSE(put_startup_files(e.j, e.save, e.job(e.image(tree))));
    EXPECT_FALSE(e.has("EFI\\uxa"));
    // Nothing was recorded either: esp_dir stays unset.
    EXPECT_FALSE(e.j.esp_dir);
}

// An image GRUB can't name still gets a finder, which starts Windows; and the
// folder is made only once the journal that names it is saved.
TEST(PutStartupFiles, AFinderWithoutIdentifierAndTheFolderOnlyAfterItsRecord) {
    Esp e;
    std::string path = test::make_iso(e.images, "uxa.iso", test::installer_tree());
    std::string bytes = test::read_bytes(path);
    // Zeroes the 16 bytes in sector 16 that the dispatcher test below fills with a date, so the
    // image has no identifier.
    bytes.replace(16 * 2048 + 830, 16, std::string(16, '\0'));
    test::write_bytes(path, bytes);
    int allowed = 1;  // efi_before's save, then esp_dir's fails
    SaveJournal failing = [&]() -> SaveResult {
        if (allowed-- > 0) return {};
        return std::unexpected(std::string("disk full"));
    };
    // The failed save stops the run and its message comes back unchanged. Because the folder's
    // record was never saved, the folder itself is not made.
    EXPECT_EQ(put_startup_files(e.j, failing, e.job(e.opened(path))).error(), "disk full");
    EXPECT_FALSE(e.has("EFI\\uxa"));
    // A retry with working saves finishes, and writes a finder that searches for nothing.
    ASSERT_TRUE(put_startup_files(e.j, e.save, e.job(e.opened(path))));
    EXPECT_EQ(e.file("EFI\\uxa\\grub.cfg"), image_finder_cfg(std::nullopt, false));
}

// The image's GRUB decides whether a dispatcher goes beside its prefix; what
// Setup leaves as it was goes to the log.
TEST(PutStartupFiles, TheDispatcherFollowsTheImagesGrub) {
    struct Case {
        std::string what, grub, date;
        bool dispatcher, searched;
        std::string note;  // the start of the one note, or "" for none
    } cases[] = {
        {"Debian's kind of GRUB", test::grub_efi("/EFI/debian"), "2026042310154200", true, true, ""},
        {"another GRUB", "grub", "2026042310154200", false, true, "GRUB starts as it was built to ("},
        {"an identifier GRUB can't be given", test::grub_efi("/EFI/debian"), "2026'04231015420", true, false,
         "The image's identifier can't be written for GRUB"},
    };
    for (const auto& c : cases) {
        Esp e;
        auto tree = test::installer_tree();
        tree["EFI/BOOT/GRUBX64.EFI"] = c.grub;
        std::string path = test::make_iso(e.images, "uxa.iso", tree);
        std::string bytes = test::read_bytes(path);
        // The same date goes into sectors 16 and 17. The third row's quote makes an identifier
        // GRUB can't be given.
        for (std::size_t sector : {16, 17}) bytes.replace(sector * 2048 + 830, 16, c.date);
        test::write_bytes(path, bytes);
        std::vector<std::string> notes;
        auto job = e.job(e.opened(path));
        // Collects notes so that each case can check it got at most one, and which.
        job.note = [&](std::string_view n) { notes.emplace_back(n); };
        ASSERT_TRUE(put_startup_files(e.j, e.save, job)) << c.what;
        // The dispatcher goes beside the Debian-style GRUB's prefix, and the journal records it,
        // only for that kind of GRUB.
        EXPECT_EQ(e.has("EFI\\debian\\x86_64-efi\\grub.cfg"), c.dispatcher) << c.what;
        EXPECT_EQ(e.j.dispatcher.has_value(), c.dispatcher) << c.what;
        EXPECT_EQ(e.file("EFI\\uxa\\grub.cfg").find("search") != std::string::npos, c.searched) << c.what;
        ASSERT_EQ(notes.size(), c.note.empty() ? 0u : 1u) << c.what;
        if (!c.note.empty()) {
            EXPECT_TRUE(notes[0].starts_with(c.note)) << c.what << ": " << notes[0];
        }
    }
}

TEST(PutStartupFiles, RoomCountsTheFilesItReplaces) {
    Esp e;
    auto tree = test::installer_tree();
    std::string big(25 << 20, 'g');
    tree["EFI/BOOT/GRUBX64.EFI"] = big;
    IsoImage image = e.image(tree);
    // The 25 MiB file being replaced counts as room: 20 MiB free plus 25 MiB gives 45 MiB.
    e.pc.put_file(e.root() + "EFI\\uxa\\grubx64.efi", big);  // 25 MiB already there, replaced
    e.set_free(20 << 20);
    ASSERT_TRUE(put_startup_files(e.j, e.save, e.job(image)));  // 45 MiB available
    e.set_free(0);
    fs::remove(e.pc.host(e.root() + "EFI\\uxa\\grubx64.efi"));
    // With nothing free and nothing to replace, the error reports what is free and what is needed.
    auto r = put_startup_files(e.j, e.save, e.job(image));
    EXPECT_TRUE(r.error().starts_with("The EFI partition has ")) << r.error();
    EXPECT_TRUE(r.error().ends_with("; Uxa's startup files need 26 MB.")) << r.error();
}

TEST(InstallDoor, CopiesTheLoadersAndWritesItsText) {
    Esp e;
    e.pc.put_file(e.root() + "EFI\\ubuntu\\shimx64.efi", "shim");
    // Both shimx64.efi and grubx64.efi must be in the source folder.
    EXPECT_EQ(install_door(e.root(), "ubuntu", "door").error(), "\\EFI\\ubuntu has no loader to copy");
    e.pc.put_file(e.root() + "EFI\\ubuntu\\grubx64.efi", "grub");
    e.set_free(100);
    // 100 bytes free is less than the 1 MB the door needs.
    EXPECT_TRUE(install_door(e.root(), "ubuntu", "door").error().ends_with(", and Uxa's door needs 1 MB"));
    e.set_free(10 << 20);
    ASSERT_TRUE(install_door(e.root(), "ubuntu", "door text"));
    EXPECT_EQ(e.file("EFI\\uxa-start\\shimx64.efi"), "shim");
    EXPECT_EQ(e.file("EFI\\uxa-start\\grubx64.efi"), "grub");
    // Only the loaders the source folder holds are copied.
    EXPECT_FALSE(e.has("EFI\\uxa-start\\mmx64.efi"));  // only what the folder had
    EXPECT_EQ(e.file("EFI\\uxa-start\\grub.cfg"), "door text");
}

TEST(Marker, OnlyWhenNothingElseTellsUxaIsInstalled) {
    struct Case {
        std::optional<bool> image_door;
        std::optional<std::vector<std::string>> before;
        bool marker;
    };
    // Rows: no marker when the image writes the door, or when a folder named ubuntu or uxa-repair,
    // in any case, was already on the ESP. Otherwise a marker, also when both are unknown.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {false, std::vector<std::string>{"Microsoft", "Boot"}, true},
        {true, std::nullopt, false},
        {false, std::vector<std::string>{"UBUNTU"}, false},
        {false, std::vector<std::string>{"Uxa-Repair"}, false},
    };
    for (const auto& c : cases) {
        Journal j;
        j.image_door = c.image_door;
        j.efi_before = c.before;
        EXPECT_EQ(needs_marker(j), c.marker);
    }
    // Trims spaces and braces and lower-cases.
    EXPECT_EQ(bare_guid(" {0F8E5A3C-1D2B-4C6A-9E7F-123456789ABC} "), "0f8e5a3c-1d2b-4c6a-9e7f-123456789abc");
}

}  // namespace
}  // namespace uxa
