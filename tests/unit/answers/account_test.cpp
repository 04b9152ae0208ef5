// The account's rules against what the new system's account tool and YAML
// reader accept, and the reserved names against the installer's own list.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "answers/answers.h"
#include "util/text.h"

namespace uxa {
namespace {

// Each constant is the exact sentence check_account returns for one refused rule, and results are
// compared by text, so a reworded message must be copied here too.
constexpr const char* kUser = "Choose a user name of lower-case letters and digits, starting with a letter.";
constexpr const char* kHost = "Choose a computer name of letters, digits and dashes.";
constexpr const char* kPass = "Choose a password of at least four characters.";
constexpr const char* kName = "Write your name without a comma, a colon or a line break.";
constexpr const char* kNon = "Your name holds a character that is never part of a text. Type your name again.";
constexpr const char* kDir = "Write your name without the hidden marks that turn the direction of the text.";
constexpr const char* kSystem = "That user name belongs to the system. Choose another one.";

// Every field but the user name defaults to a valid value, so each test breaks only the field it
// means to check.
InstallArgs args(std::string user, std::string host = "my-pc", std::string password = "secret",
                 std::string realname = "Ana Lima") {
    InstallArgs a;
    a.realname = std::move(realname);
    a.username = std::move(user);
    a.hostname = std::move(host);
    a.password = std::move(password);
    return a;
}

TEST(CheckAccount, UserNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"anna", true},          {"Anna", false},   {"1anna", false},  {"_anna", false},
                 {"root", true},          {"ubuntu", true},  {"systemd-network", true},
                 {"a_b-9", true},         {"", false},       {std::string(32, 'a'), true},
                 {std::string(33, 'a'), false}, {"ann a", false}, {"anna\"", false}, {"ännа", false}};
    // Only the syntax sentence is checked: a name valid by syntax may still be refused for another
    // reason (root gets kSystem), so the test uses EXPECT_NE rather than expecting no refusal. The
    // length limit is 32: 32 letters pass and 33 fail.
    for (const auto& c : cases) {
        auto r = check_account(args(c.name));
        if (c.ok) EXPECT_NE(r, kUser) << c.name;
        else EXPECT_EQ(r, kUser) << c.name;
    }
}

// Oracle: the installer's list (the project's shared data), and Setup's own names.
TEST(CheckAccount, NamesTheSystemKeepsAreRefusedAfterTheSyntax) {
    auto read = [](const std::string& path) {
        std::ifstream f(path);
        // A missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    std::string source = std::getenv("UXA_SOURCE") ? std::getenv("UXA_SOURCE") : ".";
    std::string copy = read(source + "/src/answers/data/reserved-user-names.txt");
    std::string shared = read(source + "/../shared/data/reserved-user-names.txt");
    // The comparison runs only when the shared list is found beside the source tree; elsewhere it
    // is skipped.
    if (!shared.empty()) EXPECT_EQ(copy, shared) << "the repository's copy of the shared list has drifted";
    std::set<std::string> names;
    for (const auto& line : split(copy, '\n'))
        if (!line.empty() && line.front() != '#') names.insert(line);
    // Pins the list at 110 distinct names, so adding or removing a name must change this count
    // too.
    ASSERT_EQ(names.size(), 110u);
    // These names are added after the count, so they don't change the 110.
    for (const char* own : {"root", "ubuntu", "systemd-network", "admin", "sudo", "syslog", "messagebus"})
        names.insert(own);
    for (const auto& n : names) {
        auto r = check_account(args(n));
        // A name the syntax already refuses keeps the syntax's sentence.
        bool syntax = !n.empty() && n.size() <= 32 && n.front() >= 'a' && n.front() <= 'z' &&
                      n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos;
        // The same rule as the UserNames cases: a reserved name that already breaks the syntax
        // gets kUser, because the syntax check comes before the reserved check.
        EXPECT_EQ(r, syntax ? kSystem : kUser) << n;
        // reserved_user_name is true even for reserved names the syntax refuses.
        EXPECT_TRUE(reserved_user_name(n)) << n;
    }
    // Near misses show that matching is by whole name: "audio" is refused (see
    // FirstBrokenRuleWins), but "audio1" passes, and so does "rooter" even though it begins with
    // "root".
    for (const char* free : {"ana", "audio1", "users2", "uxa", "rooter"}) EXPECT_FALSE(check_account(args(free))) << free;
}

// The account tool refuses ":" and line feeds and fails on other controls; a comma
// cuts the name at sign-in; the YAML reader refuses DEL, C1 and U+FFFF. Unicode's
// noncharacters and the direction overrides and isolates have no place in a name.
TEST(CheckAccount, FullNames) {
    // A null sentence means the name must be accepted.
    const char* ok = nullptr;
    const std::pair<std::string, const char*> cases[] = {
        {"Ana Lima", ok},          {"Ana \"Nina\" Lima sé", ok}, {"José María Ñúñez", ok},
        {"李小龍", ok},             {"Ana 😀", ok},                {"O'Brien-Smith", ok},
        {"Ana Lima: sé", kName},   {"Lima, Ana", kName},         {"Ana\nLima", kName},
        {"Ana\tLima", kName},      {std::string("Ana\0Lima", 8), kName}, {"Ana\x1F", kName},
        {"Ana\x7F", kName},        {"Ana\xC2\x80", kName},       {"Ana\xC2\x85Lima", kName},
        {"Ana\xC2\x9F", kName},    {"Ana\xE2\x80\xA8", kName},   {"Ana\xE2\x80\xA9", kName},
        {"Ana\xC2\xA0Lima", ok},   {"Ana\xFF", kName},
        // Noncharacters: the block U+FDD0..U+FDEF and the last two of every plane.
        {"Ana\xEF\xBF\xBF", kNon},  {"Ana\xEF\xBF\xBE", kNon},     {"\xEF\xB7\x90" "Ana", kNon},
        {"Ana\xEF\xB7\xAF", kNon},  {"Ana\xF0\x9F\xBF\xBE", kNon}, {"Ana\xF4\x8F\xBF\xBF", kNon},
        {"Ana\xEF\xB7\x8F", ok},    {"Ana\xEF\xB7\xB0", ok},       {"Ana\xEF\xBF\xBD", ok},
        {"Ana\xF0\x9F\xBF\xBD", ok},
        // Overrides and isolates, U+202A..U+202E and U+2066..U+2069; the plain marks stay.
        {"Ana\xE2\x80\xAALima", kDir}, {"Ana\xE2\x80\xAE", kDir},     {"\xE2\x81\xA6" "Ana", kDir},
        {"Ana\xE2\x81\xA9", kDir},     {"Ana\xE2\x80\xA9\xE2\x80\xAE", kName},
        {"\xD7\x90\xD7\x91\xE2\x80\x8F", ok}, {"Ana\xE2\x80\x8E", ok}, {"Ana\xE2\x80\xAF", ok},
        {"Ana\xE2\x81\xA5", ok},      {"Ana\xE2\x81\xAA", ok},
    };
    for (const auto& [name, sentence] : cases) {
        // Only the full name varies; the other fields stay valid, so any refusal comes from the
        // name.
        auto r = check_account(args("anna", "my-pc", "secret", name));
        if (!sentence) EXPECT_FALSE(r) << name;
        else EXPECT_EQ(r, sentence) << name;
        // The order's names pass the same rules.
        EXPECT_EQ(check_account_names({name, "anna", "my-pc", std::nullopt}), r) << name;
    }
    // No-break space, plain space and U+200F are allowed. The loop below covers NUL, the controls,
    // comma, colon, DEL, the end of C1, the line and paragraph separators, two noncharacters, an
    // override and an isolate.
    EXPECT_FALSE(refused_name_character(U'\xA0'));
    EXPECT_FALSE(refused_name_character(U'\x20'));
    EXPECT_FALSE(refused_name_character(U'\u200F'));
    for (char32_t c : {U'\0', U'\x1F', U',', U':', U'\x7F', U'\x9F', U'\u2028', U'\u2029', U'\uFFFF', U'\U0010FFFE',
                       U'\u202D', U'\u2068'})
        EXPECT_TRUE(refused_name_character(c)) << static_cast<unsigned>(c);
}

TEST(CheckAccount, ComputerNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"my-pc", true},  {"my-pc-", false}, {"-my-pc", false}, {"My-PC", false},
                 {"my_pc", false}, {"", false},        {"a", true},       {std::string(63, 'a'), true},
                 {std::string(64, 'a'), false}, {"9pc", true}};
    // The cases show the host rule: lower-case letters, digits and dashes, no dash at either end,
    // and 1 to 63 characters. A leading digit is allowed here ("9pc"), unlike in user names.
    for (const auto& c : cases) {
        auto r = check_account(args("anna", c.name));
        if (c.ok) EXPECT_FALSE(r) << c.name;
        else EXPECT_EQ(r, kHost) << c.name;
    }
}

TEST(CheckAccount, PasswordsCountCharactersNotBytes) {
    EXPECT_EQ(check_account(args("anna", "my-pc", "abc")), kPass);
    EXPECT_EQ(check_account(args("anna", "my-pc", "")), kPass);
    // Counting code points: four two-byte letters make eight bytes and pass, while three make six
    // bytes and fail, though a byte count would accept six.
    EXPECT_FALSE(check_account(args("anna", "my-pc", "\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb6")));  // four letters, eight bytes
    EXPECT_EQ(check_account(args("anna", "my-pc", "\xc3\xa9\xc3\xa0\xc3\xbc")), kPass);     // three letters, six bytes
}

TEST(CheckAccount, FirstBrokenRuleWins) {
    // Traces the order of checks. Everything is broken, and the full name's sentence wins. With a
    // good name, the user syntax comes next. A syntactically valid reserved name beats the bad
    // host. A good user leaves the host, which in turn comes before the one-character password.
    EXPECT_EQ(check_account(args("Anna", "My_PC", "x", "a:b")), kName);
    EXPECT_EQ(check_account(args("Anna", "My_PC", "x")), kUser);
    EXPECT_EQ(check_account(args("audio", "My_PC", "x")), kSystem);
    EXPECT_EQ(check_account(args("anna", "My_PC", "x")), kHost);
}

// The worker's look at an order: the same rules on the account it carries.
TEST(RefusedInOrder, TheOrdersAccount) {
    // refused_in_order applies the check_account rules to Plan.account, with the same sentences;
    // an empty user name gives kUser.
    Plan order;
    order.account = {"Ana Lima", "ana", "ana-pc", std::nullopt};
    EXPECT_FALSE(refused_in_order(order));
    order.account.realname = "Ana: Lima";
    EXPECT_EQ(refused_in_order(order), kName);
    order.account = {"Ana Lima", "video", "ana-pc", std::nullopt};
    EXPECT_EQ(refused_in_order(order), kSystem);
    order.account = {"Ana Lima", "", "ana-pc", std::nullopt};
    EXPECT_EQ(refused_in_order(order), kUser);
}

}  // namespace
}  // namespace uxa
