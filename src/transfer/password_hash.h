// The account password's one-way hash: SHA-crypt with SHA-512 ("$6$"), as
// any standard crypt() on the new system verifies it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uxa {

inline constexpr std::uint32_t kPasswordRounds = 656000;

// "$6$rounds=656000$<16-character random salt>$<86-character digest>".
std::string hash_password(std::string_view password);

// The scheme itself, for a given salt (at most 16 characters are used) and
// round count (the scheme keeps it between 1000 and 999999999). The rounds
// part is written unless with_rounds is false and rounds is the default 5000.
std::string sha512_crypt(std::string_view password, std::string_view salt, std::uint32_t rounds,
                         bool with_rounds = true);

}  // namespace uxa
