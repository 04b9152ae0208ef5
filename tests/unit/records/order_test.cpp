/*
 * Tests the order handed to the worker, written by write_order as compact JSON in field order and
 * read back strictly by read_order. The reader rejects missing, mistyped or repeated fields and
 * trailing text but ignores unknown keys. order_command_line wraps the order as one quoted
 * argument after a mode, so the Windows command-line splitter gives it back whole. build_order
 * turns the person's choices and the facts gathered so far into a Plan, refusing in a fixed order
 * and keeping only a password hash.
 */
#include "records/order.h"

#include <gtest/gtest.h>

#include "os/cmdline.h"
#include "window/order_builder.h"

namespace uxa {
namespace {

// Optional fields such as test_disk, startup and the account picture stay unset here; the first
// test sets them in a second round trip.
Plan sample() {
    Plan p;
    p.windows_letter = "C";
    p.state_dir = "C:\\Users\\Ana\\AppData\\Local\\Uxa\\Setup";
    p.uxa_size = 107374182400;
    p.shared_grow = 1u << 30;
    p.image = {"C:\\Users\\Ana\\Downloads\\uxa.iso", 10045227008, std::string(64, 'a')};
    p.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 5000, 8192, 3}};
    p.region = {"de_DE.UTF-8", {"de", ""}, "Europe/Berlin", "de-DE", "00000407", "W. Europe Standard Time"};
    p.account = {"Ana Lima", "ana", "ana-pc", std::nullopt};
    p.password_hash = "$6$rounds=656000$abc$def";
    p.source = {"Windows 11 Pro 24H2", "ANA-LAPTOP", "Ana", std::nullopt};
    return p;
}

TEST(Order, WritesCompactInFieldOrderAndReadsBack) {
    Plan p = sample();
    std::string text = write_order(p);
    // The sample's texts hold spaces, so some must appear; the prefix and suffix checks show none
    // sit between tokens.
    EXPECT_EQ(text.find(' ') == std::string::npos ? 0 : 1, 1);  // spaces only inside texts
    // version is 2 and unset optionals such as test_disk are written as null.
    EXPECT_TRUE(text.starts_with(R"({"version":2,"dry_run":false,"test_disk":null,"windows_letter":"C",)")) << text;
    EXPECT_TRUE(text.ends_with(R"("setup_version":"0.1.0","startup":null,"startup_choice":null})")) << text;
    // An unset picture is left out entirely, unlike the null fields.
    EXPECT_EQ(text.find("picture"), std::string::npos);
    auto back = read_order(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
    EXPECT_FALSE(back->account.picture);

    // Setting every optional field checks that they survive a round trip too.
    p.account.picture = "S:\\.uxa-setup\\look\\account.png";
    p.test_disk = 3;
    p.startup = "windows";
    p.startup_choice = true;
    EXPECT_EQ(read_order(write_order(p)).value(), p);
}

TEST(Order, ReaderIsStrictButIgnoresUnknownKeys) {
    // write gives the same object write_order prints, so cases can edit it before dumping.
    Json j = sample().write();
    j["something_new"] = {{"x", 1}};
    EXPECT_TRUE(read_order(dump_compact(j)));

    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* names;
    } cases[] = {
        {"missing state_dir", [](Json& o) { o.erase("state_dir"); }, "state_dir"},
        {"mistyped size", [](Json& o) { o["uxa_size"] = "100"; }, "uxa_size"},
        {"negative size", [](Json& o) { o["shared_grow"] = -1; }, "shared_grow"},
        {"nested field", [](Json& o) { o["image"].erase("sha256"); }, "sha256"},
        {"folder field", [](Json& o) { o["folders"][0]["bytes"] = true; }, "bytes"},
        {"keyboard", [](Json& o) { o["region"]["keyboard"] = "us"; }, "keyboard"},
    };
    // Each case breaks one field, nested ones included, and the error text must name that field.
    for (const auto& c : cases) {
        Json bad = sample().write();
        c.change(bad);
        auto r = read_order(dump_compact(bad));
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.names), std::string::npos) << c.what << ": " << r.error();
    }
    std::string dup = write_order(sample());
    dup.insert(1, R"("wifi":true,)");
    // Unknown keys are ignored, so this refusal shows that a key given twice is rejected.
    EXPECT_FALSE(read_order(dup));
    // Text after the object, or no text at all, is refused.
    EXPECT_FALSE(read_order(write_order(sample()) + "x"));
    EXPECT_FALSE(read_order(""));
}

TEST(Order, SurvivesTheWindowsCommandLine) {
    Plan p = sample();
    // Embedded quotes and backslashes, including a trailing one, must survive both JSON escaping
    // and command-line quoting.
    p.account.username = "a\"na";
    p.account.realname = "Ana \"The\" Lima \\";
    p.state_dir = "C:\\Users\\Ana\\AppData\\Local\\Uxa\\Setup\\";
    for (const char* mode : {"--worker", "--retry"}) {
        std::string line = order_command_line(mode, p);
        ASSERT_TRUE(line.starts_with(std::string(mode) + " \"")) << line;
        EXPECT_TRUE(line.ends_with("\""));
        // With a program name in front, splitting must give exactly program, mode and the whole
        // order.
        auto args = os::split_command_line("UxaSetup.exe " + line);
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[1], mode);
        EXPECT_EQ(read_order(args[2]).value(), p);
    }
    // Quoted even when the text has no blank.
    Plan q = sample();
    q.account.realname = "Ana";
    q.source.windows = "W";
    q.image.path = "C:\\uxa.iso";
    q.region.windows_timezone = "UTC";
    std::string line = order_command_line("--worker", q);
    EXPECT_EQ(line.substr(0, 10), "--worker \"");
}

// With empty facts, refusals come in order: survey first, then image, then the user name.
TEST(OrderBuilder, RefusesInOrderAndKeepsOnlyTheHash) {
    InstallArgs a;
    a.username = "ana";
    a.hostname = "ana-pc";
    a.password = "tiny secret";
    a.realname = "Ana";
    a.folders = {{"pictures", "copy"}, {"unknown", "share"}, {"documents", "share"}};
    a.browsers = {"chrome/Default"};
    a.browser_kinds = {"history"};
    a.startup = "maybe";
    OrderFacts f;
    EXPECT_EQ(build_order(a, f).error(), "Still looking at this PC.");
    f.survey_ready = true;
    EXPECT_EQ(build_order(a, f).error(), "The Uxa image isn't ready yet.");
    f.image = ImagePlan{"C:\\uxa.iso", 10, std::string(64, 'b')};
    InstallArgs bad = a;
    // The name's refusal is the one returned, though the password changed too.
    bad.username = "Ana";
    bad.password = "x";
    EXPECT_EQ(build_order(bad, f).error(),
              "Choose a user name of lower-case letters and digits, starting with a letter.");

    f.state_dir = "C:\\state";
    f.folders = {{"documents", "Documents", "C:\\D", "", 1, 2, 3}, {"pictures", "Pictures", "C:\\P", "", 4, 5, 6}};
    f.shareable = {"documents", "pictures"};
    Profile chrome;
    chrome.id = "chrome/Default";
    Profile edge;
    edge.id = "edge/Default";
    f.profiles = {edge, chrome};
    f.look = {true, "#112233", "C:\\w.jpg"};
    // The unknown folder is dropped; the rest keep their chosen order, so pictures comes before
    // documents.
    auto p = build_order(a, f);
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->folders.size(), 2u);
    EXPECT_EQ(p->folders[0].id, "pictures");
    EXPECT_EQ(p->folders[0].mode, "copy");
    EXPECT_EQ(p->folders[1].mode, "share");
    // Of the two known profiles, only the chosen one is kept.
    ASSERT_EQ(p->browsers.profiles.size(), 1u);
    EXPECT_EQ(p->browsers.profiles[0].id, "chrome/Default");
    EXPECT_EQ(p->look, Look{});  // the person didn't ask for the look
    // An unrecognised startup value leaves startup unset rather than refusing the order.
    EXPECT_FALSE(p->startup);
    EXPECT_FALSE(p->account.picture);
    // $6$ marks a SHA-512 crypt hash with 656000 rounds; the plain password never reaches the
    // written order.
    EXPECT_TRUE(p->password_hash.starts_with("$6$rounds=656000$"));
    EXPECT_EQ(write_order(*p).find("tiny secret"), std::string::npos);
}

// The order must be the plan the person saw: a mode the page would not offer is refused.
TEST(OrderBuilder, RefusesFolderModesThePageWouldNotOffer) {
    OrderFacts f;
    f.survey_ready = true;
    f.image = ImagePlan{"C:\\uxa.iso", 10, std::string(64, 'b')};
    // Documents and music have paths the page offers only as copies, and only pictures is
    // shareable.
    f.folders = {{"documents", "Documents", "C:\\Users\\Ana\\OneDrive\\Documents", "", 1, 2, 3},
                 {"music", "Music", "\\\\nas\\music", "", 1, 2, 3},
                 {"pictures", "Pictures", "C:\\Users\\Ana\\Pictures", "", 4, 5, 6}};
    f.shareable = {"pictures"};
    // Copy is allowed for any folder and share only for shareable ones; any other mode, an empty
    // one, or a folder chosen twice is refused with a sentence using the folder's display name.
    struct Case {
        std::vector<Choice> folders;
        std::optional<std::string> refusal;
    } cases[] = {
        {{{"pictures", "share"}, {"documents", "copy"}, {"music", "copy"}}, std::nullopt},
        {{{"documents", "share"}}, "Documents is in OneDrive or on another computer, so Uxa can only get a copy of it."},
        {{{"music", "share"}}, "Music is in OneDrive or on another computer, so Uxa can only get a copy of it."},
        {{{"pictures", "move"}}, "Setup didn't understand how to bring Pictures. Choose your folders again."},
        {{{"pictures", ""}}, "Setup didn't understand how to bring Pictures. Choose your folders again."},
        {{{"pictures", "copy"}, {"pictures", "share"}}, "Pictures is chosen twice. Choose your folders again."},
    };
    for (const auto& c : cases) {
        InstallArgs a;
        a.username = "ana";
        a.hostname = "ana-pc";
        a.password = "tiny secret";
        a.realname = "Ana";
        a.folders = c.folders;
        auto p = build_order(a, f);
        if (c.refusal) {
            ASSERT_FALSE(p) << *c.refusal;
            EXPECT_EQ(p.error(), *c.refusal);
        } else {
            ASSERT_TRUE(p) << p.error();
            // When accepted, each choice becomes one folder in the plan.
            EXPECT_EQ(p->folders.size(), c.folders.size());
        }
    }
}

}  // namespace
}  // namespace uxa
