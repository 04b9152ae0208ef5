// hello for each state the journal and the PC can be in.
#include "os/hash.h"
#include "os/registry.h"
#include "records/journal.h"
#include "unit/window/backend_fixture.h"

namespace uxa::test {

namespace {

// A named change to the prepared journal and the simulated PC, plus only the hello keys the case
// checks; keys it doesn't list can hold anything.
struct HelloCase {
    const char* name;
    std::function<void(Journal&, SimPc&)> setup;  // the journal starts finished, boot 40, Shared S
    Json expected;                                 // the keys that must have these values
};

// answers_sha256 is the hash of "x", the content every shared_drive file gets, so a file it writes
// on S: matches the journal.
Journal prepared_journal() {
    Journal j;
    j.finished = true;
    j.boot_id = 40;
    j.shared_letter = "S";
    j.way = "next";
    j.startup_first = "uxa";
    j.bitlocker = false;
    j.answers_sha256 = os::sha256_hex("x");  // the bytes shared_drive writes
    return j;
}

// Any file it writes also shows that the Shared drive S: is present.
void shared_drive(SimPc& pc, const char* file) { pc.put_file(std::string("S:\\") + file, "x"); }

// The PC started at 07:58 (boot 41); a shutdown a minute before means it came straight back.
void shutdown_at(SimPc& pc, const char* when) {
    pc.edit([&](Json& p) {
        p["boot"]["time"] = "2026-12-12T07:58:00Z";
        p["boot"]["shutdown_time"] = when;
    });
}

}  // namespace

class HelloTest : public BackendTest, public ::testing::WithParamInterface<HelloCase> {};

// Each case saves its journal, sends ready, expects exactly one hello, and checks every expected
// key, naming the case and key when one differs.
TEST_P(HelloTest, TellsWhatTheJournalSays) {
    const HelloCase& c = GetParam();
    Journal j = prepared_journal();
    c.setup(j, pc);
    ASSERT_TRUE(save_journal(ctx.state_dir, j));
    send(R"({"cmd":"ready","args":{}})");
    auto hello = messages_of("hello");
    ASSERT_EQ(hello.size(), 1u);
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
        EXPECT_EQ(hello[0][it.key()], it.value()) << c.name << ": " << it.key();
}

// The PC is at boot 41 and the journal at boot 40, so by default one restart has happened; the
// first case sets boot 41 so that none has.
INSTANTIATE_TEST_SUITE_P(
    States, HelloTest,
    ::testing::Values(
        HelloCase{"prepared", [](Journal& j, SimPc&) { j.boot_id = 41; },
                  {{"prepared", true}, {"restarted", false}, {"after", nullptr}, {"way", "next"}, {"shared", "S"},
                   {"startup", {{"first", "uxa"}}}, {"bitlocker", false}}},
        HelloCase{"installed, no door", [](Journal&, SimPc& pc) { shared_drive(pc, "pagefile.sys"); },
                  {{"restarted", true}, {"after", "installed"}, {"after_how", "unknown"},
                   {"startup", {{"first", "windows"}}}}},
        HelloCase{"installed, door", [](Journal& j, SimPc& pc) {
                      // The only difference from the case above is the door: with it, start-up
                      // stays first "uxa" instead of "windows".
                      j.door = true;
                      shared_drive(pc, "a.txt");
                  },
                  {{"after", "installed"}, {"startup", {{"first", "uxa"}}}}},
        HelloCase{"first start", [](Journal&, SimPc& pc) { shared_drive(pc, ".uxa-setup\\setup.json"); },
                  {{"after", "first_start"}, {"logs", nullptr}}},
        HelloCase{"failed",
                  [](Journal&, SimPc& pc) {
                      // autoinstall.yaml shows the install never ran through, and the installer
                      // log makes it "failed", with the logs folder reported.
                      shared_drive(pc, ".uxa-setup\\autoinstall.yaml");
                      shared_drive(pc, ".uxa-setup\\logs\\installer.log");
                  },
                  {{"after", "not_installed"}, {"after_how", "failed"}, {"logs", "S:\\.uxa-setup\\logs"}}},
        HelloCase{"straight back",
                  [](Journal&, SimPc& pc) {
                      shared_drive(pc, ".uxa-setup\\autoinstall.yaml");
                      // A shutdown one minute before this boot's start is read as "straight_back".
                      shutdown_at(pc, "2026-12-12T07:57:00Z");
                  },
                  {{"after", "not_installed"}, {"after_how", "straight_back"}, {"logs", nullptr}}},
        HelloCase{"back after a while",
                  [](Journal&, SimPc& pc) {
                      shared_drive(pc, ".uxa-setup\\autoinstall.yaml");
                      // With a shutdown several minutes before the start, the cause can't be told,
                      // so it is "unknown".
                      shutdown_at(pc, "2026-12-12T07:50:00Z");
                  },
                  {{"after", "not_installed"}, {"after_how", "unknown"}}},
        HelloCase{"started twice since",
                  [](Journal& j, SimPc& pc) {
                      // With boot 39 two starts have passed, so even a quick shutdown tells
                      // nothing and the answer is "unknown".
                      j.boot_id = 39;
                      shared_drive(pc, ".uxa-setup\\autoinstall.yaml");
                      shutdown_at(pc, "2026-12-12T07:57:00Z");
                  },
                  {{"after", "not_installed"}, {"after_how", "unknown"}}},
        HelloCase{"Shared drive gone", [](Journal&, SimPc&) {}, {{"restarted", true}, {"after", nullptr}}},
        HelloCase{"test disk", [](Journal& j, SimPc& pc) {
                      // On a test disk, files on S: lead to no "after" verdict, and the PC still
                      // counts as prepared.
                      j.test = true;
                      shared_drive(pc, "a.txt");
                  },
                  {{"prepared", true}, {"after", nullptr}}},
        HelloCase{"waiting",
                  [](Journal& j, SimPc&) {
                      // An unfinished journal whose pending restart was recorded at the current
                      // boot 41: waiting, and not yet restarted.
                      j.finished = false;
                      j.restart_pending = 1;
                      j.restart_pending_id = 41;
                  },
                  {{"prepared", false}, {"waiting", true}, {"waiting_restarted", false}}},
        HelloCase{"waited and restarted",
                  [](Journal& j, SimPc&) {
                      j.finished = false;
                      j.restart_pending = 1;
                      // Recorded at boot 40, one boot back, so the awaited restart has happened.
                      j.restart_pending_id = 40;
                  },
                  {{"waiting", true}, {"waiting_restarted", true}}},
        HelloCase{"start-up change only",
                  [](Journal& j, SimPc&) {
                      // A fresh journal holding only a start-up change; hello reports no first
                      // entry even though "windows" was chosen.
                      j = Journal{};
                      j.startup_only = true;
                      j.startup_first = "windows";
                  },
                  {{"prepared", false}, {"startup", {{"first", nullptr}}}, {"after_how", "unknown"}}}),
    [](const auto& info) {
        // gtest names take only letters, digits and underscores, so "installed, no door" becomes
        // "installed__no_door".
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A self-test ignores the saved prepared journal: not prepared, no Shared drive, and the dry_run
// and live flags set.
TEST_F(BackendTest, SelfTestHelloIgnoresTheJournal) {
    ASSERT_TRUE(save_journal(ctx.state_dir, prepared_journal()));
    options.self_test = "C:\\selftest";
    options.dry_run = true;
    rebuild();
    send(R"({"cmd":"ready","args":{}})");
    auto hello = messages_of("hello").at(0);
    EXPECT_EQ(hello["prepared"], false);
    EXPECT_EQ(hello["shared"], nullptr);
    EXPECT_EQ(hello["dry_run"], true);
    EXPECT_EQ(hello["live"], true);
    EXPECT_EQ(hello["version"], "0.1.0");
}

// A prepared journal at the current boot sets a RunOnce value that starts the program again, and
// acknowledge removes it.
TEST_F(BackendTest, PreparedPcMakesTheWindowComeBack) {
    Journal j = prepared_journal();
    j.boot_id = 41;
    ASSERT_TRUE(save_journal(ctx.state_dir, j));
    send(R"({"cmd":"ready","args":{}})");
    auto v = os::reg_read(os::RegRoot::current_user, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "UxaSetup");
    ASSERT_TRUE(v);
    // Quoted, so a path with spaces still names one program.
    EXPECT_EQ(v->text, "\"" + executable + "\"");
    send(R"({"cmd":"acknowledge","args":{}})");
    EXPECT_FALSE(os::reg_read(os::RegRoot::current_user, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "UxaSetup"));
}

}  // namespace uxa::test
