/*
 * Checks the window's command parsing: which JSON lines parse_command refuses, and that argument()
 * gives null for any key when args is null or not an object. Also checks that read_install_args
 * returns an error naming the faulty or missing field.
 */
#include <gtest/gtest.h>

#include "window/protocol.h"

namespace uxa {

// A null or array args gives null for every key; an extra top-level key such as "extra" doesn't
// stop parsing.
TEST(Protocol, ArgumentsReadAsNullWhenMissingOrArgsIsNoObject) {
    auto with_null = parse_command(R"({"cmd":"ready","args":null})");
    ASSERT_TRUE(with_null);
    EXPECT_TRUE(argument(*with_null, "manual").is_null());
    auto list = parse_command(R"({"cmd":"refresh","args":[true]})");
    ASSERT_TRUE(list);
    EXPECT_TRUE(argument(*list, "manual").is_null());
    auto fast = parse_command(R"({"cmd":"download.fast","args":{"on":1},"extra":2})");
    ASSERT_TRUE(fast);
    EXPECT_EQ(argument(*fast, "on"), 1);
    // A repeated "cmd" key makes the whole command fail instead of one value winning.
    EXPECT_FALSE(parse_command(R"({"cmd":"ready","args":{},"cmd":"undo"})"));  // duplicate key
    // A command name parse_command doesn't know is refused.
    EXPECT_FALSE(parse_command(R"({"cmd":"window.resize","args":{}})"));
}

TEST(Protocol, InstallArgumentsNameTheFaultyField) {
    auto args = Json::parse(R"({"uxa_size":1,"shared_grow":0,"folders":[{"id":3}],"wifi":false,"look":false,
        "browsers":[],"browser_kinds":[],"realname":"","username":"a","hostname":"b","password":"cdef",
        "startup":"uxa","startup_choice":false,"same_password":false})");
    // A folder entry holding only an id is refused, and the error names the exact element,
    // folders[0].
    auto bad = read_install_args(args);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("folders[0]"), std::string::npos) << bad.error();
    args["folders"] = Json::array();
    EXPECT_TRUE(read_install_args(args));
    // Without the wifi key the arguments are refused, and the error names wifi.
    args.erase("wifi");
    auto missing = read_install_args(args);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("wifi"), std::string::npos) << missing.error();
}

}  // namespace uxa
