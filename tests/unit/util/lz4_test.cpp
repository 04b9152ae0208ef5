// The LZ4 block decoder against blocks made by Debian's lz4 tool, and against
// blocks made to break it.
#include "util/lz4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}

struct Block {
    std::string bytes;
    bool compressed;
};

// The blocks of an LZ4 frame (magic, flags, optional content size and dictionary id, header checksum).
std::vector<Block> frame_blocks(const std::string& frame) {
    std::vector<Block> out;
    if (frame.size() < 7 || le32(frame, 0) != 0x184D2204) return out;
    auto flags = static_cast<std::uint8_t>(frame[4]);
    std::size_t at = 6 + ((flags & 0x08) ? 8 : 0) + ((flags & 0x01) ? 4 : 0) + 1;
    while (at + 4 <= frame.size()) {
        std::uint32_t size = le32(frame, at);
        at += 4;
        if (size == 0) break;
        out.push_back({frame.substr(at, size & 0x7FFFFFFF), !(size & 0x80000000u)});
        at += (size & 0x7FFFFFFF) + ((flags & 0x10) ? 4 : 0);
    }
    return out;
}

// Compresses with the lz4 tool in one independent block of up to 4 MiB.
std::vector<Block> lz4_tool(const std::string& data, const std::string& level) {
    std::string dir = test::make_temp_dir();
    test::write_bytes(dir + "/in", data);
    auto r = test::run_program({level, "-B7", "-f", "-q", dir + "/in", dir + "/out"}, "lz4");
    EXPECT_EQ(r.exit_code, 0) << "Debian's lz4 tool is needed: " << r.err;
    auto blocks = frame_blocks(test::read_bytes(dir + "/out"));
    test::remove_tree(dir);
    return blocks;
}

std::string sample(const char* kind, std::size_t n) {
    std::string s;
    std::mt19937 rng(7);
    if (std::string_view(kind) == "text") {
        const char* words[] = {"uxa ", "setup ", "browser ", "history ", "{\"engines\":[", "\"_name\":\"DuckDuckGo\"}, "};
        while (s.size() < n) s += words[rng() % 6];
    } else if (std::string_view(kind) == "runs") {
        // Long runs make matches that overlap what they copy, and lengths that go on past 255.
        while (s.size() < n) s.append(1 + rng() % 2000, static_cast<char>('a' + rng() % 3));
    } else {
        // Mostly random with repeats, so blocks mix literals and far matches.
        while (s.size() < n) {
            if (s.size() > 70000 && rng() % 3 == 0) {
                std::size_t from = rng() % (s.size() - 70000 + 1), len = 4 + rng() % 300;
                s += s.substr(from, len);
            } else {
                for (int i = 0; i < 50; ++i) s += static_cast<char>(rng());
            }
        }
    }
    s.resize(n);
    return s;
}

TEST(Lz4, DecodesWhatTheLz4ToolEncodes) {
    struct Case {
        const char* kind;
        std::size_t size;
        const char* level;
    };
    const Case cases[] = {{"text", 1, "-1"},         {"text", 13, "-1"},      {"text", 100000, "-1"},
                          {"text", 100000, "-12"},   {"runs", 300000, "-1"},  {"runs", 300000, "-9"},
                          {"mixed", 1 << 20, "-1"},  {"mixed", 1 << 20, "-12"}, {"runs", 4 << 20, "-12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size) + " " + c.level);
        std::string data = sample(c.kind, c.size);
        auto blocks = lz4_tool(data, c.level);
        ASSERT_EQ(blocks.size(), 1u);
        if (!blocks[0].compressed) {
            EXPECT_EQ(blocks[0].bytes, data);  // the tool kept it as it was: nothing to decode
            continue;
        }
        auto out = lz4_decode_block(blocks[0].bytes, data.size(), 64 << 20);
        ASSERT_TRUE(out) << out.error();
        EXPECT_TRUE(*out == data);
        // One byte more or less than the block holds is refused.
        EXPECT_FALSE(lz4_decode_block(blocks[0].bytes, data.size() + 1, 64 << 20));
        if (!data.empty()) {
            EXPECT_FALSE(lz4_decode_block(blocks[0].bytes, data.size() - 1, 64 << 20));
        }
    }
}

TEST(Lz4, RefusesBrokenBlocks) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string block;
        std::size_t size, limit;
    };
    const Case cases[] = {
        {"more than the limit", "\x10" "a"s, 1, 0},
        {"a size the input can't hold", "\xF0\xFF\xFF" "a"s, 100000, 64 << 20},
        {"a claimed 64 MiB from four bytes", "\x1F" "a\x01\x00"s, 64u << 20, 64u << 20},
        {"literals past the end", "\x50" "abc"s, 5, 100},
        {"a literal length cut short", "\xF0\xFF"s, 300, 1000},
        {"an offset of zero", "\x14" "a\x00\x00"s, 9, 100},
        {"an offset before the start", "\x14" "a\x02\x00"s, 9, 100},
        {"an offset cut short", "\x14" "a\x01"s, 9, 100},
        {"a match past the size", "\x1F" "a\x01\x00\x10"s, 10, 1000},
        {"a match length cut short", "\x1F" "a\x01\x00"s, 30, 1000},
        {"fewer bytes than the size", "\x30" "abc"s, 4, 100},
        {"an empty block for one byte", ""s, 1, 100},
    };
    for (const auto& c : cases) EXPECT_FALSE(lz4_decode_block(c.block, c.size, c.limit)) << c.what;
    // Well-formed counterparts decode: an overlapping match repeats the last byte.
    EXPECT_EQ(lz4_decode_block("\x14" "a\x01\x00"s, 9, 100).value_or(""), "aaaaaaaaa");
    EXPECT_EQ(lz4_decode_block("\x30" "abc"s, 3, 100).value_or(""), "abc");
    EXPECT_EQ(lz4_decode_block("", 0, 100).value_or("x"), "");
}

}  // namespace
}  // namespace uxa
