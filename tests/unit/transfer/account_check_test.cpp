/*
 * Checks check_account, which validates the user name, computer name and password of an
 * InstallArgs and returns the message for the first rule broken, or nothing when all pass. args
 * fills the three fields, with a valid host and password by default, so each case can vary a
 * single field.
 */
#include "transfer/account_check.h"

#include <gtest/gtest.h>

namespace uxa {
namespace {

constexpr const char* kUser = "Choose a user name of lower-case letters and digits, starting with a letter.";
constexpr const char* kHost = "Choose a computer name of letters, digits and dashes.";
constexpr const char* kPass = "Choose a password of at least four characters.";

InstallArgs args(std::string user, std::string host = "my-pc", std::string password = "secret") {
    InstallArgs a;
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
                 {"root", false},         {"ubuntu", false}, {"systemd-network", false},
                 {"a_b-9", true},         {"", false},       {std::string(32, 'a'), true},
                 {std::string(33, 'a'), false}, {"ann a", false}, {"anna\"", false}, {"ännа", false}};
    // User names need a lower-case letter first, then lower-case letters, digits, _ or -, with 1
    // to 32 characters in all. Spaces, quotes, non-ASCII letters and reserved names such as root
    // are refused.
    for (const auto& c : cases) {
        auto r = check_account(args(c.name));
        if (c.ok) EXPECT_FALSE(r) << c.name;
        else EXPECT_EQ(r, kUser) << c.name;
    }
}

TEST(CheckAccount, ComputerNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"my-pc", true},  {"my-pc-", false}, {"-my-pc", false}, {"My-PC", false},
                 {"my_pc", false}, {"", false},        {"a", true},       {std::string(63, 'a'), true},
                 {std::string(64, 'a'), false}, {"9pc", true}};
    // Computer names use lower-case letters, digits and dashes, with 1 to 63 characters; they may
    // start with a digit but may not start or end with a dash.
    for (const auto& c : cases) {
        auto r = check_account(args("anna", c.name));
        if (c.ok) EXPECT_FALSE(r) << c.name;
        else EXPECT_EQ(r, kHost) << c.name;
    }
}

TEST(CheckAccount, PasswordsCountCharactersNotBytes) {
    EXPECT_EQ(check_account(args("anna", "my-pc", "abc")), kPass);
    EXPECT_EQ(check_account(args("anna", "my-pc", "")), kPass);
    EXPECT_FALSE(check_account(args("anna", "my-pc", "\xc3\xa9\xc3\xa0\xc3\xbc\xc3\xb6")));  // four letters, eight bytes
    EXPECT_EQ(check_account(args("anna", "my-pc", "\xc3\xa9\xc3\xa0\xc3\xbc")), kPass);     // three letters, six bytes
}

TEST(CheckAccount, FirstBrokenRuleWins) {
    // The rules run in order: user name, then computer name, then password.
    EXPECT_EQ(check_account(args("Anna", "My_PC", "x")), kUser);
    EXPECT_EQ(check_account(args("anna", "My_PC", "x")), kHost);
}

}  // namespace
}  // namespace uxa
