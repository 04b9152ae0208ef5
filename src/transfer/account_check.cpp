/*
 * Checks the new account's user name, computer name and password in that order, and returns the
 * sentence of the first rule that fails. Names are checked byte by byte as ASCII, the password
 * only by its count of Unicode scalars.
 */
#include "transfer/account_check.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace uxa {

namespace {

// User names refused even when well-formed.
constexpr std::array<std::string_view, 23> kReserved = {
    "root",   "daemon", "bin",    "sys",  "sync",   "games",  "man",    "lp",
    "mail",   "news",   "uucp",   "proxy", "www-data", "backup", "list", "irc",
    "nobody", "systemd-network", "messagebus", "syslog", "admin", "sudo", "ubuntu"};

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// 1 to 32 characters: a lower-case letter first, then lower-case letters, digits, "_" or "-".
// "ana_2" passes; "Ana" and "2ana" fail.
bool good_username(std::string_view name) {
    if (name.empty() || name.size() > 32 || !lower(name.front())) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return lower(c) || digit(c) || c == '_' || c == '-'; }))
        return false;
    return std::find(kReserved.begin(), kReserved.end(), name) == kReserved.end();
}

bool good_hostname(std::string_view name) {
    // 1 to 63 lower-case letters, digits and dashes, with no dash at either end: "my-pc" passes,
    // "-pc" fails.
    if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return lower(c) || digit(c) || c == '-'; });
}

// Unicode scalar values in UTF-8 text: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    // "é" is two bytes but one scalar, so "éééé" (eight bytes) counts 4 and passes the
    // four-character rule.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::optional<std::string> check_account(const InstallArgs& args) {
    if (!good_username(args.username)) return "Choose a user name of lower-case letters and digits, starting with a letter.";
    if (!good_hostname(args.hostname)) return "Choose a computer name of letters, digits and dashes.";
    if (scalar_count(args.password) < 4) return "Choose a password of at least four characters.";
    return std::nullopt;
}

}  // namespace uxa
