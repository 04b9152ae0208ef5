/*
 * Decodes a single LZ4 block into a buffer of the exact size given by the caller. Each sequence is
 * a token, extended literal length, literals, a two-byte little-endian offset and an extended
 * match length; read_length extends a nibble of 15 with further bytes. Every length, offset and
 * copy is checked against the input and the output size before it is used.
 */
#include "util/lz4.h"

#include <cstdint>
#include <cstring>

namespace uxa {

namespace {

// A length of 15 goes on in further bytes, each adding up to 255.
bool read_length(std::string_view in, std::size_t& pos, std::size_t& length) {
    // Only the nibble value 15 continues: a token of 0x5F gives 5 literals and a match nibble of
    // 15 that reads on.
    if (length != 15) return true;
    for (;;) {
        if (pos >= in.size()) return false;
        auto b = static_cast<std::uint8_t>(in[pos++]);
        length += b;
        if (b != 255) return true;
        // No real block comes close; this also keeps the sum from wrapping.
        if (length > (std::size_t(1) << 40)) return false;
    }
}

}  // namespace

std::expected<std::string, std::string> lz4_decode_block(std::string_view in, std::size_t size, std::size_t limit) {
    if (size > limit) return std::unexpected(std::string("the block claims more than ") + std::to_string(limit) + " bytes");
    // One input byte can stand for at most about 255 output bytes, so a size far beyond that is
    // refused before the buffer is allocated.
    if (size / 255 > in.size()) return std::unexpected(std::string("the block is too short for its size"));
    std::string out(size, '\0');
    char* dst = out.data();
    std::size_t pos = 0, written = 0;
    auto bad = [](const char* what) { return std::unexpected(std::string("a broken LZ4 block: ") + what); };
    while (pos < in.size()) {
        auto token = static_cast<std::uint8_t>(in[pos++]);
        std::size_t literals = token >> 4;
        if (!read_length(in, pos, literals)) return bad("literal length");
        if (literals > in.size() - pos) return bad("literals past the end");
        if (literals > size - written) return bad("output past its size");
        std::memcpy(dst + written, in.data() + pos, literals);
        pos += literals;
        written += literals;
        // Input that ends right after the literals ends the block normally.
        if (pos == in.size()) break;  // the last sequence has literals only
        if (in.size() - pos < 2) return bad("offset past the end");
        std::size_t offset = static_cast<std::uint8_t>(in[pos]) | (static_cast<std::uint8_t>(in[pos + 1]) << 8);
        pos += 2;
        if (offset == 0) return bad("an offset of zero");
        // A match may reach back only into bytes already written in this block.
        if (offset > written) return bad("offset outside the output");
        std::size_t match = token & 15;
        if (!read_length(in, pos, match)) return bad("match length");
        // The stored match length is four less than the real one.
        match += 4;
        if (match > size - written) return bad("output past its size");
        // Byte by byte where the match overlaps what it copies.
        const char* from = dst + written - offset;
        // An overlapping copy must go byte by byte: offset 1 with match 5 repeats the previous
        // byte five times, which memcpy would not do.
        if (offset >= match) {
            std::memcpy(dst + written, from, match);
        } else {
            for (std::size_t i = 0; i < match; ++i) dst[written + i] = from[i];
        }
        written += match;
    }
    if (written != size) return bad("fewer bytes than its size");
    return out;
}

}  // namespace uxa
