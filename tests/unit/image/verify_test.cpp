// Verification: hashing, the installer check on real xorriso images, the
// window's check with its statuses, the worker's check, and the image search.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/verify.h"
#include "os/hash.h"
#include "os/input_file.h"
#include "support/sim_pc.h"
#include "unit/image/fixtures.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// The sentence check_installer gives when the kernel under casper or the EFI loader is missing,
// and also for a file that is no ISO image at all.
constexpr std::string_view kNotInstaller = "That file isn't an Uxa installer image.";
// Given for an image whose GRUB menu lacks what Setup looks for, or that has no
// boot/grub/grub.cfg; verify_image also reports it as a local image's failure message.
constexpr std::string_view kNotBySelf = "That image can't install next to Windows by itself. Choose Uxa's image.";

// Owns one temporary folder per test: every image made through make is written into dir, and the
// destructor removes the whole folder, even when an assertion ends the test early.
struct Images {
    std::string dir = test::make_temp_dir();
    ~Images() { test::remove_tree(dir); }
    std::string make(const std::string& name, const test::Tree& tree) { return test::make_iso(dir, name, tree); }
    std::string installer(const std::string& name = "uxa.iso", std::size_t big = 0) {
        return make(name, test::installer_tree(big));
    }
};

using test::Recorder;

// The digest is checked against a one-shot SHA-256 at sizes that sit on, just after and just
// before the edges of 4 MiB read blocks, so a block read twice, skipped or cut short changes the
// result.
TEST(HashFile, MatchesOneShotDigestAcrossBlockEdges) {
    EXPECT_EQ(os::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(os::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string dir = test::make_temp_dir();
    // 4 << 20 is 4,194,304 bytes, so 3 * kBlock - 7 ends seven bytes short of a third edge.
    constexpr std::size_t kBlock = 4 << 20;
    for (std::size_t size : {std::size_t(0), std::size_t(1), kBlock, kBlock + 1, 3 * kBlock - 7, 4 * kBlock}) {
        std::string bytes(size, '\0');
        // A multiplicative pattern gives each block different bytes, so reading the wrong block
        // can't give the same digest by chance.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::string path = dir + "/f";
        test::write_bytes(path, bytes);
        std::vector<std::uint64_t> seen;
        auto digest = hash_file(path, [&](std::uint64_t done) { seen.push_back(done); });
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, os::sha256_hex(bytes)) << size;
        // No progress call counts as 0, so a zero-byte file passes whether or not the callback
        // fires; otherwise the last report must equal the file size.
        EXPECT_EQ(seen.empty() ? 0 : seen.back(), size);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    // Both a missing path and a folder must fail instead of hashing nothing.
    EXPECT_FALSE(hash_file(dir + "/missing", {}));
    EXPECT_FALSE(hash_file(dir, {})) << "a folder is no file";
    test::remove_tree(dir);
}

TEST(CheckInstaller, RealImages) {
    Images im;
    // Copies the standard installer tree without the given paths.
    auto without = [](std::initializer_list<const char*> drop) {
        auto t = test::installer_tree();
        for (auto d : drop) t.erase(d);
        return t;
    };
    auto no_marker = test::installer_tree();
    // The menu is replaced by a stock entry only, so the image still boots but lacks what lets it
    // install next to Windows.
    no_marker["boot/grub/grub.cfg"] = "menuentry 'Try or Install Ubuntu' { linux /casper/vmlinuz }\n";
    auto no_grub = without({"boot/grub/grub.cfg"});
    no_grub["boot/grub/other.cfg"] = "x";
    std::string text = im.dir + "/plain.iso";
    // 40000 bytes exceeds 17 sectors (34,816), so the file is long enough to hold a primary
    // descriptor and is refused on its contents, not its length.
    test::write_bytes(text, std::string(40000, 'x'));

    struct Case {
        std::string path;
        std::optional<std::string_view> sentence;
    } cases[] = {
        {im.installer(), std::nullopt},
        {im.make("no-casper.iso", without({"casper/vmlinuz"})), kNotInstaller},
        {im.make("no-efi.iso", without({"EFI/BOOT/BOOTX64.EFI"})), kNotInstaller},
        {im.make("ubuntu.iso", no_marker), kNotBySelf},
        {im.make("no-grub.iso", no_grub), kNotBySelf},
        {text, kNotInstaller},
        {im.dir + "/missing.iso", "Setup couldn't open that file."},
    };
    // A missing sentence means the image is accepted.
    for (const auto& c : cases) {
        auto got = check_installer(c.path);
        EXPECT_EQ(got, c.sentence ? std::optional<std::string>(*c.sentence) : std::nullopt) << c.path;
    }
}

TEST(VerifyImage, AcceptsAndReportsInOrder) {
    Images im;
    // The second argument is passed to installer_tree, which gives a file several hashing blocks
    // long.
    std::string path = im.installer("uxa.iso", 9 << 20);
    std::string digest = os::sha256_hex(test::read_bytes(path));
    auto size = fs::file_size(path);
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // No expected digest, the lowercase digest and the uppercase digest must all be accepted, so
    // the comparison ignores case.
    for (std::optional<std::string> expected : {std::optional<std::string>(), std::optional<std::string>(digest),
                                                std::optional<std::string>(upper)}) {
        Recorder r;
        // The last argument marks the image as local, as the failure cases show by keeping such
        // files.
        verify_image(r.host(), path, expected, true);
        ASSERT_FALSE(r.statuses.empty());
        const Json& last = r.statuses.back();
        EXPECT_EQ(last["phase"], "ready");
        EXPECT_EQ(last["verified"], size);
        EXPECT_EQ(last["local"], true);
        EXPECT_EQ(last["path"], path);
        std::vector<std::string> keys;
        for (auto& [k, v] : last.items()) keys.push_back(k);
        // Pins both the set of keys in the final status and their order.
        EXPECT_EQ(keys, (std::vector<std::string>{"phase", "done", "total", "verified", "message", "path", "local"}));
        ASSERT_EQ(r.accepted.size(), 1u);
        EXPECT_EQ(r.accepted[0].sha256, digest);
        EXPECT_EQ(r.accepted[0].size, size);
        // The host is told verification started and then ended, exactly once each.
        EXPECT_EQ(r.verifying, (std::vector<bool>{true, false}));
        EXPECT_TRUE(r.rejected.empty());
    }
}

TEST(VerifyImage, FailuresDeleteDownloadsButKeepAndRejectLocalImages) {
    Images im;
    using Expect = std::function<std::optional<std::string>(const std::string& digest)>;
    // Each case turns the file's real digest into the expected one: 64 zeros, the digest cut to 63
    // characters, or none at all.
    Expect wrong = [](const std::string&) { return std::string(64, '0'); };
    Expect shorter = [](const std::string& d) { return d.substr(0, 63); };
    Expect none = [](const std::string&) { return std::nullopt; };
    struct Case {
        const char* what;
        bool local;
        Expect expected;
        bool ubuntu;
        std::string_view message;
        bool kept;
    } cases[] = {
        {"damaged download", false, wrong, false, "The download was damaged on the way, so Setup deleted it. Try again.",
         false},
        {"damaged local", true, wrong, false,
         "That image is damaged (it doesn't match its checksum), so Setup won't use it. Get it again, or let Setup "
         "download it.",
         true},
        {"digest of another length", true, shorter, false,
         "That image is damaged (it doesn't match its checksum), so Setup won't use it. Get it again, or let Setup "
         "download it.",
         true},
        {"not by itself", true, none, true, kNotBySelf, true},
    };
    for (const auto& c : cases) {
        auto tree = test::installer_tree();
        if (c.ubuntu) tree["boot/grub/grub.cfg"] = "menuentry x {}\n";
        // The image is made anew for every case, because a failed download case deletes it.
        std::string path = im.make(std::string("case.iso"), tree);
        Recorder r;
        verify_image(r.host(), path, c.expected(os::sha256_hex(test::read_bytes(path))), c.local);
        ASSERT_FALSE(r.statuses.empty()) << c.what;
        EXPECT_EQ(r.statuses.back()["phase"], "failed") << c.what;
        EXPECT_EQ(r.statuses.back()["message"], c.message) << c.what;
        // A failed check reports 0 bytes verified, whatever was hashed.
        EXPECT_EQ(r.statuses.back()["verified"], 0) << c.what;
        // Downloads that fail are deleted; local images stay where the person put them.
        EXPECT_EQ(fs::exists(path), c.kept) << c.what;
        EXPECT_TRUE(r.accepted.empty()) << c.what;
        // Only a local image is reported as rejected, by its path.
        EXPECT_EQ(r.rejected, c.local ? std::vector<std::string>{path} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(r.verifying, (std::vector<bool>{true, false})) << c.what;
    }
    Recorder r;
    // A missing local file fails with the read error placed inside parentheses in the message.
    verify_image(r.host(), im.dir + "/gone.iso", std::nullopt, true);
    std::string msg = r.statuses.back()["message"];
    EXPECT_TRUE(msg.starts_with("Setup couldn't read that image (")) << msg;
    EXPECT_TRUE(msg.ends_with("). Choose it again, or another copy.")) << msg;
}

// An image as the worker reads it, here straight from its file.
IsoImage iso_of(const std::string& path) {
    // The shared pointer keeps the file open as long as the image's read function lives; value()
    // throws if opening fails, which fails the test.
    auto file = std::make_shared<os::InputFile>(os::InputFile::open(path).value());
    return open_iso([file](std::uint64_t at, void* buffer, std::size_t n) { return file->read_at(at, buffer, n); }).value();
}

// The worker's verify step: size and contents, no digest (the image step hashes what it writes).
TEST(VerifyInstallImage, TheWorkersCheck) {
    Images im;
    std::string good = im.installer("good.iso", 5 << 20);
    auto size = fs::file_size(good);
    // The size must match exactly; see the size + 1 case below.
    EXPECT_TRUE(verify_install_image(good, size)) << verify_install_image(good, size).error();

    auto check = [&](const test::Tree& tree) {
        std::string p = im.make("x.iso", tree);
        auto r = verify_install_image(p, fs::file_size(p));
        return r ? std::string("accepted") : r.error();
    };
    auto no_mm = test::installer_tree();
    no_mm.erase("EFI/BOOT/MMX64.EFI");
    EXPECT_EQ(check(no_mm), "The image has no EFI/BOOT/MMX64.EFI; it can't start this PC.");
    auto mm_folder = test::installer_tree();
    mm_folder.erase("EFI/BOOT/MMX64.EFI");
    // A folder that carries the loader's name counts as no loader.
    mm_folder["EFI/BOOT/MMX64.EFI/x"] = "a folder, not a loader";
    EXPECT_EQ(check(mm_folder), "The image has no EFI/BOOT/MMX64.EFI; it can't start this PC.");
    auto no_casper = test::installer_tree();
    no_casper.erase("casper/vmlinuz");
    EXPECT_EQ(check(no_casper), "This image isn't an Uxa installer.");

    EXPECT_EQ(verify_install_image(good, size + 1).error(), "The Uxa image isn't the size it should be. Download it again.");
    EXPECT_TRUE(verify_install_image(im.dir + "/none.iso", 1).error().starts_with("The Uxa image is missing ("));
    // A folder where the image should be is reported as missing too.
    EXPECT_TRUE(verify_install_image(im.dir, 1).error().starts_with("The Uxa image is missing ("));  // a folder
    // A link where the image should be is never followed: it may lead to what the person can't read.
    fs::create_symlink(good, im.dir + "/linked.iso");
    EXPECT_EQ(verify_install_image(im.dir + "/linked.iso", size).error(),
              "The Uxa image is missing (it is a link to another file).");
    std::string text = im.dir + "/text.iso";
    test::write_bytes(text, std::string(40000, 't'));
    // The text file passes the size check and is then refused by the ISO reader, whose error comes
    // through unchanged.
    EXPECT_EQ(verify_install_image(text, 40000).error(), "not an ISO 9660 image");
}

// The door flag comes from the image's menu; a menu bigger than any menu is
// not read into memory, and counts as no menu.
TEST(InspectInstallImage, TheMenuSaysWhetherTheImageKnowsTheDoor) {
    Images im;
    // The standard tree's menu gives the flag; a menu with only the source line does not.
    EXPECT_TRUE(inspect_install_image(iso_of(im.installer("door.iso", 0))).value().image_door);
    auto plain = test::installer_tree();
    plain["boot/grub/grub.cfg"] = "source /boot/grub/uxa-setup.cfg\n";
    EXPECT_FALSE(inspect_install_image(iso_of(im.make("plain.iso", plain))).value().image_door);
    auto big = test::installer_tree();
    // The same test on $uxa_installed is present here, but the menu is padded past 1 MiB, so it is
    // not read and counts as no menu.
    big["boot/grub/grub.cfg"] = "source /boot/grub/uxa-setup.cfg\nif [ \"$uxa_installed\" ]; then true; fi\n" +
                                std::string(1 << 20, '#');
    std::string path = im.make("big-menu.iso", big);
    EXPECT_FALSE(inspect_install_image(iso_of(path)).value().image_door);
    // check_installer returns a sentence for this image, so it refuses it too.
    EXPECT_TRUE(check_installer(path));
}

TEST(FindImages, NamesAndTheStartSearch) {
    test::SimPc pc;
    std::string folder = "C:\\Users\\Ana\\Downloads";
    // Only names with something before a final ".iso", in any case, qualify; a bare ".iso", other
    // endings, a partial download and a folder named like an image are left out.
    for (auto name : {"x.ISO", "b.iso", ".iso", "x.isox", "x.is", "noext", "a.iso.part"})
        pc.put_file(folder + "\\" + name, "x");
    fs::create_directories(pc.host(folder + "\\folder.iso"));
    auto found = find_images(folder);
    // Sorted because the search gives no order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{folder + "\\b.iso", folder + "\\x.ISO"}));
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(find_images("C:\\Missing").empty());

    // The start search tries candidates from the last path to the first: z.iso is refused, m.iso taken.
    std::string next = "C:\\Setup";
    std::string host = pc.host(next);
    fs::create_directories(host);
    auto ubuntu = test::installer_tree();
    ubuntu["boot/grub/grub.cfg"] = "menuentry x {}\n";
    test::make_iso(host, "z.iso", ubuntu);
    test::make_iso(host, "m.iso", test::installer_tree());
    test::make_iso(host, "a.iso", test::installer_tree());
    // z.iso is refused for its stock menu, m.iso is accepted, and a.iso is never reached.
    EXPECT_EQ(find_start_image(next), next + "\\m.iso");
    // The Downloads folder holds only one-byte files and no real image, so nothing is found.
    EXPECT_EQ(find_start_image(folder), std::nullopt);
}

}  // namespace
}  // namespace uxa
