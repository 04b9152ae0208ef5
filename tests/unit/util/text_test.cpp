/*
 * Tests the text helpers: UTF-8 repair and validation, UTF-8 and UTF-16 conversion in both
 * directions, prefixes counted in scalars, strict unsigned 32-bit parsing, and base64 with the
 * standard alphabet and padding.
 */
#include <gtest/gtest.h>

#include "util/text.h"

namespace uxa {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(repair_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(repair_utf8("\xc3"), "\xef\xbf\xbd");                   // cut short
    // The repair replaces byte by byte, not sequence by sequence. The two-byte overlong form gives
    // two replacement characters and the three-byte surrogate gives three.
    EXPECT_EQ(repair_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");   // overlong
    EXPECT_EQ(repair_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
    EXPECT_EQ(repair_utf8("z\xc3\xa9\xf0\x9f\x98\x80"), "z\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_FALSE(is_valid_utf8("\xfe"));
}

TEST(Utf16, RoundTripsAndReplacesLoneSurrogates) {
    std::string text = "C:\\Users\\Jos\xc3\xa9\\\xf0\x9f\x98\x80";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    // A character outside the 16-bit range needs a surrogate pair, so it takes two UTF-16 units.
    EXPECT_EQ(utf8_to_utf16("\xf0\x9f\x98\x80").size(), 2u);
    // A lone high surrogate becomes one replacement character, and the characters around it are
    // kept.
    EXPECT_EQ(utf16_to_utf8(u"a\xd800" "b"), "a\xef\xbf\xbd" "b");
}

TEST(Utf8, FirstScalarsCountsCharactersNotBytes) {
    // Each é is two bytes, so the limit of 2 keeps four bytes. A limit longer than the text
    // returns the whole text.
    EXPECT_EQ(first_scalars("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(first_scalars("ab", 5), "ab");
}

TEST(Numbers, UnsignedThirtyTwoBitWithOptionalPlus) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {{"3", 3},       {"+3", 3},      {"-3", std::nullopt},        {"+", std::nullopt},
                 {"", std::nullopt}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                 {"99999999999999999999", std::nullopt}, {"1a", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt}};
    // Only decimal digits with at most one leading plus are accepted. Empty text, a sign alone,
    // spaces, minus, letters and anything past 4294967295 give nullopt, even values too long for
    // 64 bits.
    for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.want) << c.text;
}

TEST(Base64, MatchesTheStandardAlphabetWithPadding) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.plain), c.encoded);
        EXPECT_EQ(base64_decode(c.encoded), std::string(c.plain));
    }
    // Decoding refuses a wrong padding count, padding at the start, data after padding and
    // characters outside the alphabet.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Z!==", "=Zg="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace uxa
