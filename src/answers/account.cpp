// The new account's names and password: what the account tool and the YAML
// reader of the new system accept.
#include <algorithm>
#include <set>

#include "answers/answers.h"
#include "answers/data.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr const char* kBadName = "Write your name without a comma, a colon or a line break.";
constexpr const char* kNoncharacter = "Your name holds a character that is never part of a text. Type your name again.";
constexpr const char* kDirection = "Write your name without the hidden marks that turn the direction of the text.";
constexpr const char* kBadUser = "Choose a user name of lower-case letters and digits, starting with a letter.";
constexpr const char* kSystemUser = "That user name belongs to the system. Choose another one.";
constexpr const char* kBadHost = "Choose a computer name of letters, digits and dashes.";
constexpr const char* kBadPassword = "Choose a password of at least four characters.";

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Accepts one to six hex digits in either case, which is enough for any scalar up to 0x10FFFF. For
// example, "1f" gives 31. Any other character gives nothing.
std::optional<char32_t> parse_hex(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    char32_t v = 0;
    for (char c : text) {
        int d = digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
}

struct Range {
    char32_t first, last;
};

// Each line is either one value or "first-last"; a single value becomes a range with first equal
// to last. Lines that fail to parse are dropped without notice.
std::vector<Range> ranges_of(std::string_view list) {
    std::vector<Range> out;
    for (auto line : answer_data::lines(list)) {
        auto dash = line.find('-');
        auto first = parse_hex(line.substr(0, dash));
        auto last = dash == std::string_view::npos ? first : parse_hex(line.substr(dash + 1));
        if (first && last) out.push_back({*first, *last});
    }
    return out;
}

bool in_ranges(const std::vector<Range>& ranges, char32_t c) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The full name's rules, each with its own sentence, in the order they are told.
struct NameRule {
    std::vector<Range> refused;
    const char* sentence;
};

// Built once, on the first call; the order of the rules sets which sentence wins.
const std::vector<NameRule>& name_rules() {
    static const std::vector<NameRule> rules = {
        {ranges_of(answer_data::refused_name_characters()), kBadName},
        {ranges_of(answer_data::noncharacters()), kNoncharacter},
        {ranges_of(answer_data::direction_overrides()), kDirection},
    };
    return rules;
}

// Each scalar value of UTF-8 text in turn; false for text that isn't UTF-8.
template <typename F>
bool each_scalar(std::string_view text, F&& f) {
    // Validation comes first, so the decoding below can trust each lead byte and never reads past
    // the end. For example, C3 A9 has n=2, and c = (0x03<<6)|0x29 = 0xE9.
    if (!is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        f(c);
        i += n;
    }
    return true;
}

// The sentence of the first rule the full name breaks; text that isn't UTF-8 breaks the first.
std::optional<std::string> bad_realname(std::string_view name) {
    const auto& rules = name_rules();
    std::size_t broken = rules.size();
    // broken starts past the last rule, and each character checks only the rules before the
    // current broken, so it can only fall. For example, a direction override followed by a comma
    // ends at 0, the comma rule.
    if (!each_scalar(name, [&](char32_t c) {
            for (std::size_t i = 0; i < broken; ++i)
                if (in_ranges(rules[i].refused, c)) broken = i;
        }))
        broken = 0;
    if (broken == rules.size()) return std::nullopt;
    return rules[broken].sentence;
}

// The name must start with a lower-case letter and may then hold lower-case letters, digits, '_'
// and '-', up to 32 bytes in all.
bool good_username_syntax(std::string_view name) {
    if (name.empty() || name.size() > 32 || !lower(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return lower(c) || digit(c) || c == '_' || c == '-'; });
}

// One to 63 lower-case letters, digits and dashes, with no dash at either end.
bool good_hostname(std::string_view name) {
    if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return lower(c) || digit(c) || c == '-'; });
}

// Unicode scalar values in UTF-8 text: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    // Counts only the bytes that begin a character, so "añb" (4 bytes) counts 3.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// True when c falls in a range of any of the three name rules.
bool refused_name_character(char32_t c) {
    const auto& rules = name_rules();
    return std::any_of(rules.begin(), rules.end(), [c](const NameRule& r) { return in_ranges(r.refused, c); });
}

bool reserved_user_name(std::string_view name) {
    // The union of both lists, built once. std::less<> lets contains look up a string_view without
    // building a string.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (auto list : {answer_data::reserved_user_names(), answer_data::setup_user_names()})
            for (auto line : answer_data::lines(list)) out.emplace(line);
        return out;
    }();
    return names.contains(name);
}

// The checks run in a fixed order (full name, user name syntax, reserved user name, computer
// name), and the first failure is returned.
std::optional<std::string> check_account_names(const Account& account) {
    if (auto broken = bad_realname(account.realname)) return broken;
    if (!good_username_syntax(account.username)) return kBadUser;
    if (reserved_user_name(account.username)) return kSystemUser;
    if (!good_hostname(account.hostname)) return kBadHost;
    return std::nullopt;
}

std::optional<std::string> check_account(const InstallArgs& args) {
    // The password is left out because check_account_names never reads it. Length counts
    // characters, not bytes: four two-byte letters pass, while "abc" fails.
    if (auto broken = check_account_names({args.realname, args.username, args.hostname, std::nullopt})) return broken;
    if (scalar_count(args.password) < 4) return kBadPassword;
    return std::nullopt;
}

// Only the names are checked here; the order's password is already a hash.
std::optional<std::string> refused_in_order(const Plan& order) { return check_account_names(order.account); }

}  // namespace uxa
