/*
 * Builds "$6$" SHA-512 crypt strings. sha512_crypt derives a digest from the password, salt and
 * rounds, and encode_digest spells it in the crypt alphabet. hash_password makes a fresh
 * 16-character salt from random bytes and uses kPasswordRounds.
 */
#include "transfer/password_hash.h"

#include <algorithm>
#include <string>
#include <vector>

#include "os/crypto.h"

namespace uxa {

namespace {

constexpr std::string_view kCryptAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::uint32_t kDefaultRounds = 5000;

// Packs three bytes into 24 bits and emits chars characters from the lowest six bits up; four
// characters use all 24 bits.
void put_base64(std::string& out, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0, int chars) {
    std::uint32_t w = (std::uint32_t(b2) << 16) | (std::uint32_t(b1) << 8) | b0;
    for (int i = 0; i < chars; ++i) {
        out += kCryptAlphabet[w & 0x3f];
        w >>= 6;
    }
}

// The scheme's own byte order for the 64 digest bytes.
std::string encode_digest(const os::Sha512Digest& d) {
    static constexpr std::uint8_t kOrder[21][3] = {
        {0, 21, 42},  {22, 43, 1},  {44, 2, 23},  {3, 24, 45},  {25, 46, 4},  {47, 5, 26},  {6, 27, 48},
        {28, 49, 7},  {50, 8, 29},  {9, 30, 51},  {31, 52, 10}, {53, 11, 32}, {12, 33, 54}, {34, 55, 13},
        {56, 14, 35}, {15, 36, 57}, {37, 58, 16}, {59, 17, 38}, {18, 39, 60}, {40, 61, 19}, {62, 20, 41}};
    std::string out;
    out.reserve(86);
    for (const auto& t : kOrder) put_base64(out, d[t[0]], d[t[1]], d[t[2]], 4);
    // The 21 triples give 84 characters, and byte 63 adds two more, making the 86 reserved.
    put_base64(out, 0, 0, d[63], 2);
    return out;
}

// `length` bytes of the digest repeated.
std::string repeat_to(const os::Sha512Digest& d, std::size_t length) {
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(reinterpret_cast<const char*>(d.data()), std::min<std::size_t>(64, length - out.size()));
    return out;
}

}  // namespace

std::string sha512_crypt(std::string_view password, std::string_view salt, std::uint32_t rounds, bool with_rounds) {
    salt = salt.substr(0, 16);
    // Salt past 16 characters is dropped, and rounds is pulled into 1000..999999999, so 500
    // becomes 1000.
    rounds = std::clamp<std::uint32_t>(rounds, 1000, 999999999);
    os::Sha512 h;
    const std::size_t plen = password.size();

    h.update(password.data(), plen);
    h.update(salt.data(), salt.size());
    h.update(password.data(), plen);
    const auto b = h.finish();

    h.update(password.data(), plen);
    h.update(salt.data(), salt.size());
    std::size_t cnt = plen;
    // One byte of b per password byte: plen 70 adds 64 bytes of b, then 6.
    for (; cnt > 64; cnt -= 64) h.update(b.data(), 64);
    h.update(b.data(), cnt);
    // Walks plen's bits from the lowest: a 1 adds b, a 0 adds the password, so plen 5 (101) adds
    // b, password, b.
    for (cnt = plen; cnt > 0; cnt >>= 1) {
        if (cnt & 1) h.update(b.data(), 64);
        else h.update(password.data(), plen);
    }
    auto c = h.finish();

    for (std::size_t i = 0; i < plen; ++i) h.update(password.data(), plen);
    const std::string p = repeat_to(h.finish(), plen);

    // The salt is hashed 16 + c[0] times, so between 16 and 271 times.
    for (std::size_t i = 0; i < 16u + c[0]; ++i) h.update(salt.data(), salt.size());
    const std::string s = repeat_to(h.finish(), salt.size());

    // Each round hashes one contiguous buffer: fewer calls into the library.
    std::vector<std::uint8_t> buf(2 * plen + s.size() + 64);
    for (std::uint32_t i = 0; i < rounds; ++i) {
        std::uint8_t* w = buf.data();
        auto put = [&](const void* src, std::size_t n) {
            std::copy_n(static_cast<const std::uint8_t*>(src), n, w);
            w += n;
        };
        // Odd rounds start with p and end with c, even rounds the reverse. The salt is added
        // unless i divides by 3, p unless i divides by 7.
        if (i & 1) put(p.data(), plen);
        else put(c.data(), 64);
        if (i % 3 != 0) put(s.data(), s.size());
        if (i % 7 != 0) put(p.data(), plen);
        if (i & 1) put(c.data(), 64);
        else put(p.data(), plen);
        h.update(buf.data(), static_cast<std::size_t>(w - buf.data()));
        c = h.finish();
    }

    std::string out = "$6$";
    // The rounds field is left out only at 5000 without with_rounds: 5000 gives "$6$salt$...",
    // 6000 gives "$6$rounds=6000$salt$...".
    if (with_rounds || rounds != kDefaultRounds) out += "rounds=" + std::to_string(rounds) + "$";
    out.append(salt);
    out += '$';
    out += encode_digest(c);
    return out;
}

std::string hash_password(std::string_view password) {
    std::uint8_t random[16];
    os::random_bytes(random, sizeof random);
    std::string salt;
    // The low six bits of each byte pick one of the 64 alphabet characters.
    for (auto byte : random) salt += kCryptAlphabet[byte & 0x3f];
    return sha512_crypt(password, salt, kPasswordRounds);
}

}  // namespace uxa
