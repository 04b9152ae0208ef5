// The prefix and start-up script read from a GRUB EFI image: Debian's signed
// GRUB, images made with another prefix and script, and damaged bytes.
#include "image/grub_start.h"
#include "startup/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/grub_image.h"
#include "support/images.h"

namespace uxa {
namespace {

// The script as the text around "/.disk/info", between NULs: how a person
// would find it in the image without knowing its layout.
std::string script_by_search(const std::string& image) {
    auto at = image.find("/.disk/info");
    auto from = image.rfind('\0', at) + 1;
    return image.substr(from, image.find('\0', at) - from);
}

TEST(GrubStart, DebiansSignedGrubGivesItsPrefixAndScript) {
    if (!std::filesystem::exists(test::kSignedGrub)) GTEST_SKIP() << test::kSignedGrub << " isn't installed";
    std::string image = test::read_bytes(test::kSignedGrub);
    auto start = read_grub_start(image);
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->prefix, "/EFI/debian");
    EXPECT_EQ(start->script, script_by_search(image));
}

TEST(GrubStart, AnyPrefixAndScriptComeBackAsWritten) {
    for (const auto& [prefix, script] : std::vector<std::pair<std::string, std::string>>{
             {"/EFI/ubuntu", std::string(known_grub_script())},
             {"(memdisk)/boot/grub", "configfile $prefix/grub.cfg\n"},
             {"", std::string(5000, 'x')},  // over one cluster of the memdisk
         }) {
        auto start = read_grub_start(test::grub_efi(prefix, script));
        ASSERT_TRUE(start) << prefix << start.error();
        EXPECT_EQ(*start, (GrubStart{prefix, script}));
    }
}

TEST(GrubStart, DamagedBytesAreAnErrorNeverACrash) {
    const std::string good = test::grub_efi("/EFI/debian");
    const std::size_t mods = 0x200, section = 0x40 + 24;
    auto with = [&](std::size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const std::string le_huge("\xff\xff\xff\x7f", 4);
    for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"empty", ""},
             {"not MZ", with(0, "ZM")},
             {"PE header past the end", with(0x3c, le_huge)},
             {"cut in the section table", good.substr(0, section + 20)},
             {"no mods section", with(section, "text")},
             {"section past the end", with(section + 20, le_huge)},
             {"cut inside the section", good.substr(0, good.size() - 100)},
             {"no mimg magic", with(mods, "mimx")},
             {"objects past the section", with(mods + 16, std::string("\xff\xff\xff\xff\0\0\0\0", 8))},
             {"an object of size 0", with(mods + 24 + 4, std::string(4, '\0'))},
             {"an object past the end", with(mods + 24 + 4, le_huge)},
             {"memdisk not FAT", with(mods + 24 + 72 + 8 + 11, std::string(2, '\0'))},
         }) {
        auto start = read_grub_start(bytes);
        EXPECT_FALSE(start) << what;
    }
}

}  // namespace
}  // namespace uxa
