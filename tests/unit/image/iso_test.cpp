// The ISO 9660 reader: real images from xorriso, and hand-made bytes for the
// record rules and for damaged images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "image/iso.h"
#include "os/files.h"
#include "support/sim_pc.h"
#include "support/images.h"
#include "unit/image/fixtures.h"
#include "util/text.h"

namespace uxa {
namespace {

constexpr std::size_t kSector = 2048;

IsoSource memory(const std::string& bytes) {
    return [&bytes](std::uint64_t offset, void* buffer, std::size_t n) -> std::expected<std::size_t, std::string> {
        if (offset >= bytes.size()) return 0;
        std::size_t got = std::min<std::uint64_t>(n, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
    };
}

void put32(std::string& img, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<char>(v >> (8 * i));
}

// One directory record; length padded to even as the standard does, or forced.
std::string record(std::string_view name, std::uint32_t block, std::uint32_t size, bool dir, int length = -1) {
    std::size_t len = length >= 0 ? static_cast<std::size_t>(length) : 33 + name.size() + (name.size() % 2 == 0);
    std::string r(std::max<std::size_t>(len, 34), '\0');
    r[0] = static_cast<char>(len);
    put32(r, 2, block);
    put32(r, 10, size);
    r[25] = dir ? 2 : 0;
    r[32] = static_cast<char>(name.size());
    std::memcpy(r.data() + 33, name.data(), std::min(name.size(), r.size() - 33));
    r.resize(len);
    return r;
}

// An image of `sectors` sectors whose root directory is at sector 20 with `root` as its bytes.
std::string image(const std::string& root, std::size_t sectors = 40) {
    std::string img(sectors * kSector, '\0');
    std::size_t pvd = 16 * kSector;
    img[pvd] = 1;
    std::memcpy(img.data() + pvd + 1, "CD001", 5);
    img[pvd + 6] = 1;
    std::string r = record(std::string(1, '\0'), 20, static_cast<std::uint32_t>(root.size()), true, 34);
    std::memcpy(img.data() + pvd + 156, r.data(), r.size());
    // Created and last modified on different days: GRUB names the volume by the latter.
    std::memcpy(img.data() + pvd + 813, "2020010203040500", 16);
    std::memcpy(img.data() + pvd + 830, "2026042310154200", 16);
    std::memcpy(img.data() + 20 * kSector, root.data(), root.size());
    // The set ends with its terminator, as GRUB needs to name the volume.
    img[17 * kSector] = static_cast<char>(255);
    std::memcpy(img.data() + 17 * kSector + 1, "CD001", 5);
    return img;
}

std::string dots() { return record(std::string(1, '\0'), 20, 2048, true) + record(std::string(1, '\1'), 20, 2048, true); }

TEST(IsoRecords, NamesVersionsDotsAndPadding) {
    std::string root = dots() + record("GRUB.CFG;1", 30, 5, false) + record("README.;1", 31, 3, false);
    // Fill the first sector up to a record that ends exactly 10 bytes before its end, then zero padding.
    while (root.size() < kSector - 60) root += record("FILLER" + std::to_string(root.size()), 32, 1, false);
    root += std::string(kSector - root.size(), '\0');
    root += record("NEXT.BIN;1", 33, 4, false);
    std::string img = image(root);
    std::memcpy(img.data() + 30 * kSector, "hello", 5);
    std::memcpy(img.data() + 33 * kSector, "next", 4);

    auto iso = open_iso(memory(img));
    ASSERT_TRUE(iso) << iso.error();
    EXPECT_EQ(iso->volume_id, "2026-04-23-10-15-42-00");
    struct Case {
        const char* path;
        bool found;
        std::uint64_t offset;
    } cases[] = {
        {"grub.cfg", true, 30 * kSector}, {"/GRUB.CFG", true, 30 * kSector}, {"readme", true, 31 * kSector},
        {"readme.", false, 0},            {"next.bin", true, 33 * kSector}, {"grub.cfg;1", false, 0},
        {"missing", false, 0},            {"grub.cfg/x", false, 0},
    };
    for (const auto& c : cases) {
        auto e = iso_lookup(*iso, c.path);
        EXPECT_EQ(e.has_value(), c.found) << c.path;
        if (c.found && e) {
            EXPECT_EQ(e->offset, c.offset) << c.path;
        } else if (!c.found && !e) {
            EXPECT_EQ(e.error(), kIsoNotFound) << c.path;
        }
    }
    EXPECT_EQ(iso_read_file(*iso, "next.bin").value(), "next");
    EXPECT_EQ(iso_read_file(*iso, "Grub.Cfg").value(), "hello");
    EXPECT_EQ(iso_read_file(*iso, "").value(), std::nullopt) << "the root is a folder";
    EXPECT_EQ(iso_read_file(*iso, "nothing").value(), std::nullopt);
}

TEST(IsoRecords, UnusableRecordsAreSkipped) {
    std::string root = dots();
    root += record("SHORT", 30, 1, false, 33);             // not longer than 33 bytes
    root += record("LONGNAME", 30, 1, false, 38);          // name runs past the record
    root += record(std::string(1, '\1'), 30, 1, false);    // ".." is never a match, even for "\x01"
    root += record("GOOD", 31, 2, false);
    std::string img = image(root);
    auto iso = open_iso(memory(img));
    ASSERT_TRUE(iso);
    EXPECT_FALSE(iso_lookup(*iso, "short"));
    EXPECT_FALSE(iso_lookup(*iso, "longname"));
    EXPECT_FALSE(iso_lookup(*iso, "\x01"));
    EXPECT_EQ(iso_lookup(*iso, "good")->offset, 31 * kSector);

    // A record cut by the end of the directory is not read past it.
    std::string cut = dots() + record("TAIL.TXT", 31, 2, false);
    std::string img2 = image(cut);
    put32(img2, 16 * kSector + 156 + 10, static_cast<std::uint32_t>(cut.size() - 2));
    auto iso2 = open_iso(memory(img2));
    ASSERT_TRUE(iso2);
    EXPECT_FALSE(iso_lookup(*iso2, "tail.txt"));
}

TEST(IsoOpen, RefusesWhatIsNotAnImage) {
    std::string good = image(dots());
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
    } cases[] = {
        {"too short", [](std::string& s) { s.resize(16 * kSector + 100); }, "not an ISO 9660 image"},
        {"empty", [](std::string& s) { s.clear(); }, "not an ISO 9660 image"},
        {"wrong type", [](std::string& s) { s[16 * kSector] = 2; }, "not an ISO 9660 image"},
        {"wrong identifier", [](std::string& s) { s[16 * kSector + 3] = 'X'; }, "not an ISO 9660 image"},
        {"root with a name", [](std::string& s) { s[16 * kSector + 156 + 32] = 2; }, "no root directory"},
    };
    for (const auto& c : cases) {
        std::string img = good;
        c.damage(img);
        auto iso = open_iso(memory(img));
        ASSERT_FALSE(iso) << c.what;
        EXPECT_EQ(iso.error(), c.error) << c.what;
    }
    std::string undated = good;
    undated.replace(16 * kSector + 830, 16, std::string(16, '\0'));
    EXPECT_EQ(open_iso(memory(undated))->volume_id, std::nullopt);
}

TEST(IsoOpen, HostileSizesGiveErrorsNotReadsOutsideTheFile) {
    std::string root = dots() + record("HUGE", 39, 0xFFFFFFFFu, false) + record("FAR", 0xFFFFFFFFu, 10, true) +
                       record("BIG", 30, 0xFFFFFFF0u, true);
    std::string img = image(root);
    auto iso = open_iso(memory(img));
    ASSERT_TRUE(iso);
    auto huge = iso_read_file(*iso, "huge");
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error(), kIsoNotFound);
    auto far = iso_lookup(*iso, "far/x");
    ASSERT_FALSE(far);
    EXPECT_NE(far.error(), kIsoNotFound);
    EXPECT_FALSE(iso_lookup(*iso, "big/x"));

    // A directory whose sectors are all zero padding ends without a match.
    std::string padded = image(std::string(4 * kSector, '\0'));
    auto iso2 = open_iso(memory(padded));
    ASSERT_TRUE(iso2);
    EXPECT_EQ(iso_lookup(*iso2, "x").error(), kIsoNotFound);
}

TEST(IsoXorriso, ReadsARealImage) {
    std::string dir = test::make_temp_dir();
    auto tree = test::installer_tree();
    tree["boot/grub/fonts/unicode.pf2"] = std::string(5000, 'f');
    std::string path = test::make_iso(dir, "uxa.iso", tree);
    auto file = os::InputFile::open(path);
    ASSERT_TRUE(file);
    auto iso = open_iso(*file);
    ASSERT_TRUE(iso) << iso.error();
    EXPECT_EQ(iso->volume_id, "2026-04-23-10-15-42-00");
    for (const auto& [p, bytes] : tree) EXPECT_EQ(iso_read_file(*iso, p).value(), bytes) << p;
    EXPECT_TRUE(iso_lookup(*iso, "casper")->directory);
    EXPECT_TRUE(iso_lookup(*iso, "efi/boot/mmx64.efi"));
    EXPECT_EQ(iso_read_file(*iso, "casper").value(), std::nullopt);
    // A limit refuses a bigger file unread; one of exactly the limit is read.
    EXPECT_EQ(iso_read_file(*iso, "boot/grub/fonts/unicode.pf2", 4999).error(), os::too_big(4999));
    EXPECT_EQ(iso_read_file(*iso, "boot/grub/fonts/unicode.pf2", 5000).value(), std::string(5000, 'f'));

    // Without a modification date (xorriso always writes one, so it is blanked here) there is no identifier.
    std::string undated = test::read_bytes(path);
    undated.replace(16 * kSector + 830, 16, std::string(16, '\0'));
    test::write_bytes(dir + "/undated.iso", undated);
    auto undated_file = os::InputFile::open(dir + "/undated.iso");
    auto undated_iso = open_iso(*undated_file);
    ASSERT_TRUE(undated_iso);
    EXPECT_EQ(undated_iso->volume_id, std::nullopt);
    EXPECT_EQ(iso_read_file(*undated_iso, "boot/grub/grub.cfg").value(), tree["boot/grub/grub.cfg"]);

    // A file that is no image: a clear error.
    std::string text = dir + "/note.txt";
    test::write_bytes(text, "not an image");
    auto plain = os::InputFile::open(text);
    EXPECT_EQ(open_iso(*plain).error(), "not an ISO 9660 image");
    test::remove_tree(dir);
}

}  // namespace
}  // namespace uxa

namespace uxa {
namespace {

// GRUB's own tool names the images: created in 2020, modified in 2026, and a
// Joliet descriptor of a third date, which GRUB reads only without Rock Ridge.
TEST(IsoXorriso, IdentifierIsTheOneGrubGives) {
    if (std::system("grub-probe --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "grub-probe (grub-common) is missing";
    std::string dir = test::make_temp_dir();
    std::string rock = test::make_iso(dir, "rock.iso", test::installer_tree(), "2020010203040500");
    auto joliet_dated = [&](const std::string& from, const std::string& name) {
        std::string bytes = test::read_bytes(from);
        EXPECT_EQ(bytes[17 * kSector], 2);  // xorriso puts the Joliet descriptor right after the primary
        bytes.replace(17 * kSector + 830, 16, "2042010101010100");
        test::write_bytes(dir + "/" + name, bytes);
        return dir + "/" + name;
    };
    auto plain = test::run_program({"-outdev", dir + "/plain.iso", "-map", test::source_dir() + "/tests/unit/image", "/",
                                    "-rockridge", "off", "-joliet", "on", "-volume_date", "c", "2020010203040500",
                                    "-volume_date", "m", "2026042310154200", "-commit"},
                                   "xorriso");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    struct Case {
        std::string path, id;
    } cases[] = {
        {rock, "2026-04-23-10-15-42-00"},
        {joliet_dated(rock, "rock-joliet.iso"), "2026-04-23-10-15-42-00"},
        {joliet_dated(dir + "/plain.iso", "plain-joliet.iso"), "2042-01-01-01-01-01-00"},
    };
    for (const auto& c : cases) {
        auto grub = test::run_program({"-t", "fs_uuid", "-d", c.path}, "grub-probe");
        EXPECT_EQ(trim(grub.out), c.id) << c.path << grub.err;
        auto file = os::InputFile::open(c.path);
        ASSERT_TRUE(file);
        auto iso = open_iso(*file);
        ASSERT_TRUE(iso) << iso.error();
        EXPECT_EQ(iso->volume_id, c.id) << c.path;
    }
    test::remove_tree(dir);
}

// Hand-made images for GRUB's rules: which descriptor's date GRUB takes
// (Rock Ridge needs "SP" and "ER", maybe in a continuation area), any date
// bytes, descriptors past the 64th, a missing terminator. grub-probe decides.
struct Craft {
    std::string what;
    std::string date = "2026042310154200";
    std::string area;  // the root's first record's system use area
    int fillers = 0;   // descriptors GRUB passes over, before the Joliet one
    bool terminator = true;
};

std::string sp() { return std::string("SP\x07\x01\xbe\xef\x00", 7); }
std::string er() { return std::string("ER\x12\x01\x0a\x00\x00\x01", 8) + "RRIP_1991A"; }
std::string ce(std::uint32_t block, std::uint32_t size) {
    std::string c("CE\x1c\x01", 4);
    c.resize(28, '\0');
    put32(c, 4, block);
    put32(c, 20, size);
    return c;
}

std::string crafted(const Craft& c) {
    constexpr std::uint32_t kRoot = 200;
    std::string img(210 * kSector, '\0');
    auto descriptor = [&](std::size_t sector, int type) {
        std::size_t at = sector * kSector;
        img[at] = static_cast<char>(type);
        std::memcpy(img.data() + at + 1, "CD001", 5);
        img[at + 6] = 1;
        std::string r = record(std::string(1, '\0'), kRoot, 2048, true, 34);
        std::memcpy(img.data() + at + 156, r.data(), r.size());
        return at;
    };
    std::memcpy(img.data() + descriptor(16, 1) + 830, c.date.data(), 16);
    std::size_t sector = 17;
    for (int i = 0; i < c.fillers; ++i) descriptor(sector++, 2);  // supplementary, not Joliet
    std::size_t joliet = descriptor(sector++, 2);
    std::memcpy(img.data() + joliet + 88, "\x25\x2f\x45", 3);
    std::memcpy(img.data() + joliet + 830, "2042010101010100", 16);
    if (c.terminator) descriptor(sector, 255);
    std::string self = record(std::string(1, '\0'), kRoot, 2048, true, static_cast<int>(34 + c.area.size()));
    self.replace(34, c.area.size(), c.area);
    std::string root = self + record(std::string(1, '\1'), kRoot, 2048, true);
    img.replace(kRoot * kSector, root.size(), root);
    img.replace((kRoot + 1) * kSector, er().size(), er());  // a continuation area, where one points
    return img;
}

TEST(IsoGrubRules, IdentifierIsGrubsOnCraftedImages) {
    if (std::system("grub-probe --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "grub-probe (grub-common) is missing";
    const Craft cases[] = {
        {.what = "Rock Ridge: SP and ER", .area = sp() + er()},
        {.what = "SP without ER", .area = sp()},
        {.what = "ER in a continuation area", .area = sp() + ce(201, static_cast<std::uint32_t>(er().size()))},
        {.what = "no system use area"},
        {.what = "odd date bytes", .date = "20 6$x;{1\\5 42 0", .area = sp() + er()},
        {.what = "a NUL inside the date", .date = std::string("2026\0" "4231015420", 15) + "0", .area = sp() + er()},
        {.what = "a date of NULs", .date = std::string(16, '\0'), .area = sp() + er()},
        {.what = "70 descriptors before Joliet's", .fillers = 70},
        {.what = "no terminator", .terminator = false},
    };
    std::string dir = test::make_temp_dir();
    for (const auto& c : cases) {
        std::string path = dir + "/crafted.iso";
        std::string bytes = crafted(c);
        test::write_bytes(path, bytes);
        auto grub = test::run_program({"-t", "fs_uuid", "-d", path}, "grub-probe");
        std::optional<std::string> want;
        if (grub.exit_code == 0 && grub.out.ends_with('\n')) want = grub.out.substr(0, grub.out.size() - 1);
        auto iso = open_iso(memory(bytes));
        ASSERT_TRUE(iso) << c.what << iso.error();
        EXPECT_EQ(iso->volume_id, want) << c.what << ": grub-probe says " << grub.out << grub.err;
    }
    test::remove_tree(dir);
}

}  // namespace
}  // namespace uxa
