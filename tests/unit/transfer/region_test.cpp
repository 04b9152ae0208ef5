// Windows' keyboard ids and accent colours translated to Linux ones (the
// oracles for locales, keyboards and zones are in tests/unit/answers).
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {
namespace {

TEST(LinuxKeyboard, Cases) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"00000409", "us", ""},  {"0000080a", "latam", ""}, {"00000C09", "us", ""},     {"00010407", "de", ""},
        {"0001041F", "tr", "f"}, {"0001041f", "tr", "f"},   {"00000c0c", "ca", "fr-legacy"},
        {"00010416", "br", ""},  {"00000813", "be", ""},    {"00050409", "us", ""},     {"409", "us", ""},
        {"", "us", ""},          {"0000041A", "hr", ""},    {"0002041A", "hr", ""},
    };
    // Hex case doesn't matter, as 0001041F and 0001041f agree. A short id like 409 still gives us,
    // and an empty id falls back to us.
    for (auto [id, layout, variant] : cases) {
        Keyboard k = linux_keyboard(id);
        EXPECT_EQ(k.layout, layout) << id;
        EXPECT_EQ(k.variant, variant) << id;
    }
}

TEST(Accent, LowestByteIsRedAndTheTopByteIsDropped) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xFF1A84E8u, "#e8841a"}, {0x001A84E8u, "#e8841a"}, {0x00000000u, "#000000"}, {0xABFFFFFFu, "#ffffff"},
        {0x00563412u, "#123456"},
    };
    // 0xFF1A84E8 reads E8, 84, 1A from the low byte up, giving #e8841a. The top byte FF is
    // ignored.
    for (auto [value, text] : cases) EXPECT_EQ(accent_text(value), text);
}

}  // namespace
}  // namespace uxa
