// Hashes must verify with the system's own crypt(), as the new system's login does.
#include "transfer/password_hash.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <set>

namespace uxa {
namespace {

std::string system_crypt(const std::string& password, const std::string& setting) {
    struct crypt_data data {};
    const char* out = crypt_r(password.c_str(), setting.c_str(), &data);
    return out ? out : "";
}

constexpr std::string_view kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(PasswordHash, MatchesSystemCryptAtLowRounds) {
    // Password lengths around the 64-byte block and salts of every length.
    const std::string passwords[] = {"", "a", "secret", "pässwörd ✓", std::string(63, 'x'), std::string(64, 'y'),
                                     std::string(65, 'z'), std::string(200, 'q'), "has$dollar and \"quote\""};
    const std::string salts[] = {"", "s", "saltstring", "0123456789abcdef", "./AZaz09./AZaz09"};
    for (const auto& p : passwords)
        for (const auto& s : salts) {
            std::string ours = sha512_crypt(p, s, 1000);
            EXPECT_EQ(ours, system_crypt(p, "$6$rounds=1000$" + s + "$")) << p << " / " << s;
        }
    // The default round count is written only when asked for.
    EXPECT_EQ(sha512_crypt("secret", "saltsalt", 5000, false), system_crypt("secret", "$6$saltsalt$"));
}

TEST(PasswordHash, KnownVector) {
    // The published scheme's own example.
    EXPECT_EQ(sha512_crypt("Hello world!", "saltstring", 5000, false),
              "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1");
}

TEST(PasswordHash, FullHashesVerifyAndDiffer) {
    std::set<std::string> seen;
    for (const std::string password : {"correct horse", "Grüße, 世界"}) {
        std::string hash = hash_password(password);
        ASSERT_EQ(hash.size(), 120u) << hash;
        EXPECT_EQ(hash.substr(0, 17), "$6$rounds=656000$");
        std::string salt = hash.substr(17, 16);
        EXPECT_EQ(hash[33], '$');
        for (char c : hash.substr(17)) {
            if (c != '$') EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << hash;
        }
        EXPECT_EQ(system_crypt(password, hash), hash);
        EXPECT_NE(system_crypt(password + "x", hash), hash);
        seen.insert(salt);
    }
    EXPECT_NE(hash_password("same"), hash_password("same"));
}

}  // namespace
}  // namespace uxa
