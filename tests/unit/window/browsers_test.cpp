// The backend's browser thread and its answer to the worker's export request.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browsers/export.h"
#include "ipc/events.h"
#include "os/files.h"
#include "unit/window/backend_fixture.h"
#include "window/services.h"

namespace uxa::test {

namespace {

std::string slurp_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(BackendTest, TestModeListsTheTestBrowserThenCountsIt) {
    options.test_disk = 1;
    services.browsers = real_services().browsers;
    rebuild();
    services.browsers(ctx);
    auto listed = messages_of("browsers");
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0]["profiles"].size(), 1u);
    EXPECT_EQ(listed[0]["profiles"][0]["id"], "test/Default");
    EXPECT_EQ(listed[0]["profiles"][0]["counted"], false);
    auto counted = messages_of("browser");
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0]["profile"]["counted"], true);
    EXPECT_EQ(counted[0]["profile"]["pages"], 2);
    auto stored = ctx.with_state([](SetupState& s) { return s.profiles; });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].counted);
    EXPECT_EQ(stored[0].estimate, 1u << 20);
}

// The request names two profiles: one with the found profile's id but another folder, and one with
// an id the window never found. Only the first is exported, with the found profile's 2 pages, and
// the second is turned down with a note.
TEST_F(BackendTest, ExportRequestsReadOnlyProfilesTheWindowFound) {
    services.carry_out_request = real_services().carry_out_request;
    rebuild();
    Profile found = test_browser();
    ctx.with_state([&](SetupState& s) { s.profiles = {found}; });
    // Host paths of the two files under state_dir: the request is appended to events, and the
    // window's reply is read back from answer.
    std::string events = pc.host(ipc::events_path(ctx.state_dir));
    std::string answer = pc.host(ipc::answer_path(ctx.state_dir));

    // The request names the found profile with another folder, and one the window never found.
    Profile forged = found;
    // Same id as the found profile, so only the folder differs; the export must still come from
    // what the window stored.
    forged.dir = "C:\\Users\\Ana\\Secrets";
    Profile stranger = found;
    stranger.id = "chrome/Default";
    Json request = {{"type", "request"},
                    {"id", "export_browsers"},
                    {"root", "C:\\Shared\\"},
                    {"profiles", Json::array({forged.write(), stranger.write()})},
                    {"kinds", Json::array({"history", "bookmarks"})}};
    // The shell command appends the request as one compact JSON line to the events file and exits
    // 0; printf's %s copies the backslashes in the paths unchanged.
    stand_in("printf '%s\\n' '" + dump_compact(request) + "' >> '" + events + "'; exit 0");
    rebuild();
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    // Read only after run_threads() returns, so the answer for this request is on disk.
    Json got = Json::parse(slurp_file(answer));
    ASSERT_EQ(got["exported"].size(), 1u);
    EXPECT_EQ(got["exported"][0]["pages"], 2);
    // The path is relative to the root the request gave.
    EXPECT_EQ(got["exported"][0]["path"], ".uxa-setup/browsers/1");
    EXPECT_EQ(got["notes"], Json::array({"chrome/Default stays in Windows (Setup's window didn't find it on this PC)"}));
    // Besides the answer, the worker must have got a detail event naming the browser being read.
    bool reading = false;
    for (const auto& e : worker_events())
        reading |= e["type"] == "detail" && e["id"] == "browser" && e["detail"] == "Reading Test browser";
    EXPECT_TRUE(reading);

    // A practice request is answered at once, with nothing exported.
    std::filesystem::remove_all(pc.host("C:\\Shared"));
    // Only the practice flag changes; the profiles, root and kinds are the same as above.
    request["practice"] = true;
    stand_in("printf '%s\\n' '" + dump_compact(request) + "' >> '" + events + "'; exit 0");
    rebuild();
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    // The answer is compared as parsed JSON, so key order and spacing don't matter.
    EXPECT_EQ(Json::parse(slurp_file(answer)), Json::parse(R"({"exported":[],"notes":[]})"));
    EXPECT_FALSE(std::filesystem::exists(pc.host("C:\\Shared\\.uxa-setup")));
}

// A request the window can't read is still answered, with nothing exported,
// so the worker goes on at once instead of waiting out its 900 s.
TEST_F(BackendTest, AnExportRequestThatCantBeReadIsAnsweredAtOnce) {
    services.carry_out_request = real_services().carry_out_request;
    rebuild();
    ctx.with_state([&](SetupState& s) { s.profiles = {test_browser()}; });
    std::string events = pc.host(ipc::events_path(ctx.state_dir));
    std::string answer = pc.host(ipc::answer_path(ctx.state_dir));
    // Each of the four malformed requests must get exactly this answer.
    const Json unread = Json::parse(
        R"({"exported":[],"notes":["Your browser stays in Windows: Setup's window couldn't read what to bring."]})");
    // In order: no root; a root that is a number; profiles as a string and not an array; kinds as
    // an object and not an array.
    const std::vector<Json> bad = {
        {{"type", "request"}, {"id", "export_browsers"}},
        {{"type", "request"}, {"id", "export_browsers"}, {"root", 5}},
        {{"type", "request"}, {"id", "export_browsers"}, {"root", "C:\\Shared\\"}, {"profiles", "test/Default"}},
        {{"type", "request"}, {"id", "export_browsers"}, {"root", "C:\\Shared\\"}, {"kinds", {{"history", true}}}},
    };
    for (const auto& request : bad) {
        // Removed before each round, so the exists check proves that a fresh answer was written
        // for this request.
        std::filesystem::remove(answer);
        stand_in("printf '%s\\n' '" + dump_compact(request) + "' >> '" + events + "'; exit 0");
        rebuild();
        send(R"({"cmd":"undo","args":{}})");
        run_threads();
        ASSERT_TRUE(std::filesystem::exists(answer)) << dump_compact(request);
        EXPECT_EQ(Json::parse(slurp_file(answer)), unread) << dump_compact(request);
    }
}

}  // namespace uxa::test
