// The backend through its real entry points: command texts in, messages out,
// files and registry values on a simulated PC.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ipc/events.h"
#include "os/cmdline.h"
#include "os/files.h"
#include "os/registry.h"
#include "records/journal.h"
#include "records/moved.h"
#include "unit/window/backend_fixture.h"
#include "window/protocol.h"
#include "window/services.h"

namespace uxa::test {

namespace {

using namespace std::chrono_literals;

// Windows runs each value under RunOnce once at the next sign-in; the relay tests check the
// UxaSetup value here.
constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Gives nullopt when the value is absent, so a test can tell a cleared value from a kept one.
std::optional<std::string> run_once() {
    auto v = os::reg_read(os::RegRoot::current_user, kRunOnce, "UxaSetup");
    if (!v) return std::nullopt;
    return v->text;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// Each ready gets its own hello, but the surveys start only once. The args may be an object or
// null.
TEST_F(BackendTest, TwoReadysGiveTwoHellosAndOneSetOfSurveys) {
    send(R"({"cmd":"ready","args":{}})");
    send(R"({"cmd":"ready","args":null})");
    run_threads();
    EXPECT_EQ(messages_of("hello").size(), 2u);
    EXPECT_EQ(calls["system_survey"], 1);
    EXPECT_EQ(calls["personal_survey"], 1);
    EXPECT_EQ(calls["measure_folders"], 1);
    EXPECT_EQ(calls["browsers"], 1);
    EXPECT_EQ(calls["download"], 1);  // no image named: a left download resumes
    EXPECT_EQ(calls["check_image"], 0);
}

TEST_F(BackendTest, CommandsThatCannotBeReadAreIgnored) {
    // Each text fails a different way: no args, the command name in the wrong case, text that is
    // not JSON, a cmd that is not a string, an array instead of an object, and trailing text. None
    // may post anything or call any service.
    for (auto text : {R"({"cmd":"ready"})", R"({"cmd":"Ready","args":{}})", "not json", R"({"cmd":1,"args":{}})",
                      R"([{"cmd":"ready","args":{}}])", R"({"cmd":"ready","args":{}} x)"})
        send(text);
    run_threads();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(BackendTest, ManualLookBeforeTheSurveysAnswersAtOnceAndStartsNothing) {
    // With no surveys stored yet, a manual look answers refreshed at once and starts no survey.
    // The non-manual request gets no reply at all.
    send(R"({"cmd":"refresh","args":{"manual":true}})");
    send(R"({"cmd":"refresh","args":{"manual":false}})");
    run_threads();
    ASSERT_EQ(messages_of("refreshed").size(), 1u);
    EXPECT_EQ(messages_of("refreshed")[0]["manual"], true);
    EXPECT_EQ(calls["personal_survey"], 0);
}

TEST_F(BackendTest, TwoManualLooksInARowMakeOneLook) {
    store_surveys();
    // The second request arrives before run_threads runs the first, so both fold into one look and
    // one refreshed message.
    send(R"({"cmd":"refresh","args":{"manual":true}})");
    send(R"({"cmd":"refresh","args":{"manual":true}})");
    run_threads();
    EXPECT_EQ(calls["personal_survey"], 1);
    auto refreshed = messages_of("refreshed");
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0]["manual"], true);
}

TEST_F(BackendTest, LooksAgainKeepTheirGapsByKind) {
    store_surveys();
    request_refresh(ctx, LookKind::manual);
    run_threads();
    struct Case {
        LookKind kind;
        std::chrono::seconds after;
        bool starts;
    };
    // Each row waits `after` since the previous look ended.
    for (auto c : {Case{LookKind::focus, 5s, false}, Case{LookKind::focus, 4s, true}, Case{LookKind::periodic, 20s, false},
                   Case{LookKind::periodic, 9s, true}, Case{LookKind::manual, 0s, true}}) {
        int before = calls["personal_survey"];
        advance(c.after);
        request_refresh(ctx, c.kind);
        run_threads();
        EXPECT_EQ(calls["personal_survey"] - before, c.starts ? 1 : 0) << static_cast<int>(c.kind) << " " << c.after.count();
    }
}

TEST_F(BackendTest, PeriodicLookRerunsTheSystemSurveyOnlyWhenItIsOld) {
    store_surveys();
    request_refresh(ctx, LookKind::manual);  // runs it and stamps it
    run_threads();
    EXPECT_EQ(calls["system_survey"], 1);
    advance(30s);
    request_refresh(ctx, LookKind::periodic);
    run_threads();
    EXPECT_EQ(calls["system_survey"], 1);  // 30 s old
    advance(30s);
    // The system survey's age counts from its own last run at the manual look, not from the
    // periodic look at 30 s, which left it alone.
    request_refresh(ctx, LookKind::periodic);
    run_threads();
    EXPECT_EQ(calls["system_survey"], 2);  // 60 s old
    advance(9s);
    request_refresh(ctx, LookKind::focus);
    run_threads();
    EXPECT_EQ(calls["system_survey"], 3);  // not periodic: always
}

TEST_F(BackendTest, NoLookAgainWhileARunIsUnderWay) {
    store_surveys();
    // A set worker_process marks a run under way. Both looks are refused, yet the manual one still
    // gets its refreshed reply.
    ctx.with_state([](SetupState& s) { s.worker_process = 1; });
    request_refresh(ctx, LookKind::periodic);
    request_refresh(ctx, LookKind::manual);
    run_threads();
    EXPECT_EQ(calls["personal_survey"], 0);
    ASSERT_EQ(messages_of("refreshed").size(), 1u);
}

TEST_F(BackendTest, ImageSearchOnlyWhenNothingElseHoldsAnImage) {
    store_surveys();
    Services::Found found{"D:\\uxa.iso", true};
    services.find_image = [&](const SetupContext&, const std::vector<std::string>&) {
        ++calls["find_image"];
        return std::optional(found);
    };
    // Starts as "none" so the later check proves check_image really set it.
    std::optional<std::string> expected = "none";
    services.check_image = [&](const SetupContext&, const std::string&, std::optional<std::string> sha) {
        expected = sha;
    };
    rebuild();
    // An active download holds the image, so no search happens.
    ctx.with_state([](SetupState& s) { s.download_active = true; });
    request_refresh(ctx, LookKind::manual);
    run_threads();
    EXPECT_EQ(calls["find_image"], 0);

    ctx.with_state([](SetupState& s) { s.download_active = false; });
    // With the download idle and a release address and digest known, the search runs. The found
    // file is checked against the release digest, which leaves the state verifying.
    ctx.release.url = "https://example.org/uxa.iso";
    ctx.release.sha256 = std::string(64, 'a');
    request_refresh(ctx, LookKind::manual);
    run_threads();
    EXPECT_EQ(calls["find_image"], 1);
    EXPECT_EQ(expected, std::string(64, 'a'));  // from the wider search, with a download address
    EXPECT_TRUE(ctx.with_state([](SetupState& s) { return s.verifying; }));
}

TEST_F(BackendTest, AnswerWritesOnlyTheThreeWords) {
    std::string answer = pc.host(ipc::answer_path(ctx.state_dir));
    send(R"({"cmd":"answer","args":{"value":"no"}})");
    send(R"({"cmd":"answer","args":{"value":1}})");
    send(R"({"cmd":"answer","args":[]})");
    // The refused values write no answer file at all, not even an empty one.
    EXPECT_FALSE(os::file_exists(ipc::answer_path(ctx.state_dir)));
    send(R"({"cmd":"answer","args":{"value":"later"}})");
    EXPECT_EQ(slurp(answer), "later");
}

TEST_F(BackendTest, InstallWithAMistypedArgumentTellsTheReadersSentence) {
    stand_in("touch \"$0.started\"");
    rebuild();
    send(R"({"cmd":"install","args":{"uxa_size":"64","shared_grow":0,"folders":[],"wifi":false,"look":false,
        "browsers":[],"browser_kinds":[],"realname":"A","username":"a","hostname":"pc","password":"secret1",
        "startup":"uxa","startup_choice":false}})");
    run_threads();
    auto events = worker_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "failed");
    EXPECT_EQ(events[0]["undone"], true);
    EXPECT_NE(events[0]["message"].get<std::string>().find("uxa_size"), std::string::npos);
    EXPECT_EQ(events[0]["message"].get<std::string>().find("secret1"), std::string::npos);
    EXPECT_FALSE(os::file_exists(executable + ".started"));
}

TEST_F(BackendTest, RefusedElevationGivesDeclinedAndNoExit) {
    stand_in("exit 0");
    rebuild();
    // The simulated PC refuses elevation, so the undo ends declined, with no worker_exit and no
    // process left recorded.
    pc.edit([](Json& p) { p["faults"]["elevation_refused"] = true; });
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    auto events = worker_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Json({{"type", "declined"}}));
    EXPECT_TRUE(messages_of("worker_exit").empty());
    EXPECT_FALSE(ctx.with_state([](SetupState& s) { return s.worker_process.has_value(); }));
}

TEST_F(BackendTest, ContinueWithoutASavedOrderFails) {
    // No run_threads call: the failure is posted during send itself.
    send(R"({"cmd":"continue","args":{}})");
    auto events = worker_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"], "Setup lost what it was doing before the restart. Put everything back, then start again.");
    EXPECT_EQ(events[0]["undone"], false);
}

TEST_F(BackendTest, RelayedEventsSetAndClearRunOnce) {
    struct Case {
        const char* event;
        std::optional<bool> set;  // nothing: left as it was
    };
    for (auto c : {Case{R"({"type":"finished","dry_run":false,"test":false})", true},
                   Case{R"({"type":"finished","dry_run":true})", false}, Case{R"({"type":"finished","test":true})", false},
                   Case{R"({"type":"failed","message":"x","undone":true})", false},
                   Case{R"({"type":"cancelled"})", false}, Case{R"({"type":"undone","startup":true})", std::nullopt},
                   Case{R"({"type":"restart_needed"})", true}}) {
        (void)os::reg_write_string(os::RegRoot::current_user, kRunOnce, "UxaSetup", "before");
        std::string events = pc.host(ipc::events_path(ctx.state_dir));
        stand_in("printf '%s\\n' '{\"type\":\"step\"}' '" + std::string(c.event) + "' >> '" + events + "'; exit 7");
        // posted is cleared so each case counts only its own messages.
        posted.clear();
        rebuild();
        send(R"({"cmd":"startup","args":{"first":"uxa"}})");
        run_threads();
        auto relayed = worker_events();
        ASSERT_EQ(relayed.size(), 2u) << c.event;
        EXPECT_EQ(relayed[1], *parse_json(c.event));
        auto exits = messages_of("worker_exit");
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0]["code"], 7);
        EXPECT_EQ(posted.back()["type"], "worker_exit");  // after every event
        auto value = run_once();
        if (!c.set) EXPECT_EQ(value, "before") << c.event;
        else if (*c.set) EXPECT_EQ(value, "\"" + executable + "\"") << c.event;
        else EXPECT_FALSE(value) << c.event;
        EXPECT_FALSE(ctx.with_state([](SetupState& s) { return s.worker_process.has_value(); }));
    }
}

TEST_F(BackendTest, OldEventsAreNotReplayedAndPracticeMoveIsAnsweredEmpty) {
    std::string events = pc.host(ipc::events_path(ctx.state_dir));
    std::ofstream(events) << R"({"type":"finished"})" << "\n";
    stand_in("printf '%s\\n' '{\"id\":\"move_folders\",\"practice\":true,\"type\":\"request\"}' >> '" + events +
             "'; exit 0");
    rebuild();
    ctx.with_state([](SetupState& s) {
        s.image = AcceptedImage{"C:\\uxa.iso", std::string(64, 'a'), 1, true};
        s.image_ready = true;  // a retry starts only with an image to write
    });
    send(R"({"cmd":"retry","args":{}})");
    run_threads();
    auto relayed = worker_events();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0]["type"], "request");
    // A practice move_folders request is answered with empty moved and stayed lists.
    EXPECT_EQ(*parse_json(slurp(pc.host(ipc::answer_path(ctx.state_dir)))), Json::parse(R"({"moved":[],"stayed":[]})"));
}

TEST_F(BackendTest, RunsHaveTheirVerbsAndParameters) {
    Plan order;
    order.state_dir = "C:\\Users\\x\\AppData\\Local\\Uxa\\Setup";
    order.dry_run = true;
    // The flag comes first, then the quoted state directory after --state, then --dry-run for a
    // practice order. Undo takes the directory directly after --undo.
    EXPECT_EQ(run_parameters(order, RunKind::startup, "uxa"),
              "--startup uxa --state \"C:\\Users\\x\\AppData\\Local\\Uxa\\Setup\" --dry-run");
    EXPECT_EQ(run_parameters(order, RunKind::undo), "--undo \"C:\\Users\\x\\AppData\\Local\\Uxa\\Setup\"");
    // A practice install opens without elevation, while undo and a real retry ask for runas.
    EXPECT_EQ(run_verb(order, RunKind::install), "open");
    EXPECT_EQ(run_verb(order, RunKind::undo), "runas");  // the undo takes no practice flag
    order.dry_run = false;
    EXPECT_EQ(run_verb(order, RunKind::retry), "runas");
    // The order travels as one argument, even with quotes and a trailing backslash in it.
    order.state_dir = "C:\\a \"b\"\\";
    auto params = run_parameters(order, RunKind::install);
    // The parameters must split back into exactly two arguments, the second read back as the same
    // order. That shows the quoting survives embedded quotes and a trailing backslash.
    auto args = os::split_command_line(params);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(read_order(args[1])->state_dir, order.state_dir);
}

TEST_F(BackendTest, StartupTakesOnlyItsTwoWords) {
    stand_in("touch \"$0.started\"");
    rebuild();
    send(R"({"cmd":"startup","args":{"first":"Uxa"}})");
    send(R"({"cmd":"startup","args":{}})");
    run_threads();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(os::file_exists(executable + ".started"));
}

// Two runs on one journal could undo each other's work.
TEST_F(BackendTest, OneRunAtATime) {
    stand_in("touch \"$0.started\"");
    rebuild();
    // With a run recorded, both commands get the run-under-way notice instead of starting
    // anything.
    ctx.with_state([](SetupState& s) { s.worker_process = 1; });
    send(R"({"cmd":"undo","args":{}})");
    send(R"({"cmd":"startup","args":{"first":"uxa"}})");
    run_threads();
    EXPECT_FALSE(os::file_exists(executable + ".started"));
    EXPECT_TRUE(worker_events().empty());
    EXPECT_EQ(messages_of("notice").size(), 2u);
    for (const auto& m : messages_of("notice")) EXPECT_EQ(m["message"], std::string(kRunUnderWay));

    ctx.with_state([](SetupState& s) { s.worker_process.reset(); });
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    EXPECT_TRUE(os::file_exists(executable + ".started"));
}

// Without a ready image the retry would fail at verify and undo the prepared install.
TEST_F(BackendTest, RetryWaitsForAReadyImage) {
    stand_in("touch \"$0.started\"");
    rebuild();
    // The image is known but image_ready is unset, so the retry is declined with kNoImageToRetry.
    ctx.with_state([](SetupState& s) { s.image = AcceptedImage{"C:\\uxa.iso", std::string(64, 'a'), 1, true}; });
    send(R"({"cmd":"retry","args":{}})");
    run_threads();
    EXPECT_FALSE(os::file_exists(executable + ".started"));
    ASSERT_EQ(worker_events().size(), 1u);
    EXPECT_EQ(worker_events()[0], Json({{"type", "declined"}, {"message", std::string(kNoImageToRetry)}}));

    ctx.with_state([](SetupState& s) { s.image_ready = true; });
    send(R"({"cmd":"retry","args":{}})");
    run_threads();
    EXPECT_TRUE(os::file_exists(executable + ".started"));
}

TEST_F(BackendTest, ClosingCancelsOnlyAWaitingWorker) {
    // With no worker waiting for an answer, closing writes no cancel file. Setting asking marks
    // one as waiting.
    close_path(ctx);
    EXPECT_FALSE(os::file_exists(ipc::cancel_path(ctx.state_dir)));
    ctx.with_state([](SetupState& s) { s.asking = true; });
    close_path(ctx);
    EXPECT_TRUE(os::file_exists(ipc::cancel_path(ctx.state_dir)));
}

TEST_F(BackendTest, SmallCommandsReachTheirTargets) {
    send(R"({"cmd":"window.close","args":{}})");
    send(R"({"cmd":"window.drag","args":{}})");
    ASSERT_EQ(ui_events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<os::ui::Close>(ui_events[0]));
    EXPECT_TRUE(std::holds_alternative<os::ui::Drag>(ui_events[1]));

    // Only the https target is opened; the http one is dropped, so just one entry is recorded.
    send(R"({"cmd":"open","args":{"target":"http://example.org"}})");
    send(R"({"cmd":"open","args":{"target":"https://example.org"}})");
    EXPECT_EQ(pc.load()["shell"]["opened"], Json::parse(R"(["https://example.org"])"));

    // dry_run reaches the context only through rebuild, which copies options.
    options.dry_run = true;
    rebuild();
    send(R"({"cmd":"restart","args":{}})");
    ASSERT_EQ(messages_of("notice").size(), 1u);
    EXPECT_EQ(messages_of("notice")[0]["message"], "This is a practice run, so the PC won't restart.");
}

TEST_F(BackendTest, DownloadCommandsGoToTheDownloadThread) {
    using Kind = DownloadCommand::Kind;
    send(R"({"cmd":"download.start","args":{}})");
    // 1 is not exactly true, so the fast command stays off.
    send(R"({"cmd":"download.fast","args":{"on":1}})");
    send(R"({"cmd":"download.fast","args":{"on":true}})");
    send(R"({"cmd":"download.cancel","args":{}})");
    ASSERT_EQ(download_commands.size(), 4u);
    EXPECT_EQ(download_commands[0].kind, Kind::start);
    EXPECT_EQ(download_commands[1].kind, Kind::fast);
    EXPECT_FALSE(download_commands[1].on);  // only exactly true switches it on
    EXPECT_TRUE(download_commands[2].on);
    EXPECT_EQ(download_commands[3].kind, Kind::cancel);
}

TEST_F(BackendTest, ChosenImageIsCheckedWithoutADigest) {
    std::vector<std::pair<std::string, std::optional<std::string>>> checked;
    services.check_image = [&](const SetupContext&, const std::string& path, std::optional<std::string> sha) {
        checked.emplace_back(path, sha);
    };
    rebuild();
    // The simulated dialog has no file set, so nothing is checked and nothing is posted.
    send(R"({"cmd":"image.choose","args":{}})");  // the person cancels
    run_threads();
    EXPECT_TRUE(posted.empty());
    pc.edit([](Json& p) { p["dialogs"]["open_file"] = "D:\\Uxa 2.0.iso"; });
    send(R"({"cmd":"image.choose","args":{}})");
    run_threads();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].first, "D:\\Uxa 2.0.iso");
    // A chosen file has no known digest, so check_image gets nullopt. The status is posted as
    // verifying a local file with zero totals.
    EXPECT_FALSE(checked[0].second);
    auto status = messages_of("download").at(0)["status"];
    EXPECT_EQ(status, Json::parse(R"({"phase":"verifying","done":0,"total":0,"local":true})"));
}

TEST_F(BackendTest, FolderRequestsAreAnsweredInTheFormTheWorkerReads) {
    // The real request handler replaces the stub so the answer file has the real format.
    services.carry_out_request = real_services().carry_out_request;
    rebuild();
    std::string events = pc.host(ipc::events_path(ctx.state_dir));
    std::string answer = pc.host(ipc::answer_path(ctx.state_dir));
    Moved moved{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 1, 2};
    Json request = {{"type", "request"}, {"id", "move_back"}, {"test", false}, {"moved", Json::array({moved.write()})}};
    stand_in("printf '%s\\n' '" + dump_compact(request) + "' >> '" + events + "'; exit 0");
    rebuild();
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    // The answer must parse through read_move_back_failures. Each listed folder must equal the one
    // sent and carry a non-empty reason.
    auto failures = read_move_back_failures(*parse_json(slurp(answer)));
    ASSERT_TRUE(failures);
    for (const auto& [m, reason] : *failures) {
        EXPECT_EQ(m, moved);
        EXPECT_FALSE(reason.empty());
    }
    // A request the window doesn't know gets no answer.
    std::filesystem::remove(answer);
    stand_in("printf '%s\\n' '{\"id\":\"paint_walls\",\"type\":\"request\"}' >> '" + events + "'; exit 0");
    rebuild();
    send(R"({"cmd":"undo","args":{}})");
    run_threads();
    EXPECT_FALSE(os::file_exists(ipc::answer_path(ctx.state_dir)));
}

TEST_F(BackendTest, RequestFlagsOfAnotherTypeCountAsUnsetAndStopNothing) {
    services.carry_out_request = real_services().carry_out_request;
    std::string events = pc.host(ipc::events_path(ctx.state_dir));
    std::string answer = pc.host(ipc::answer_path(ctx.state_dir));
    struct Case {
        const char* request;
        const char* answer;  // nullptr: none
    } cases[] = {
        // Not a practice run, and nothing to move: an empty answer rather than none, so the worker never waits.
        {R"({"id":"move_folders","practice":"yes","type":"request"})", R"({"moved":[],"stayed":[]})"},
        {R"({"id":"move_back","moved":[],"test":"yes","type":"request"})", R"({"failed":[]})"},
    };
    // Flags of the wrong type count as unset: the practice "yes" is treated as no practice and the
    // test "yes" as no test. Each request still gets its normal empty answer.
    for (const auto& c : cases) {
        std::filesystem::remove(answer);
        stand_in(std::string("printf '%s\\n' '") + c.request + "' >> '" + events + "'; exit 0");
        rebuild();
        send(R"({"cmd":"undo","args":{}})");
        run_threads();
        if (c.answer) EXPECT_EQ(*parse_json(slurp(answer)), Json::parse(c.answer)) << c.request;
        else EXPECT_FALSE(os::file_exists(ipc::answer_path(ctx.state_dir))) << c.request;
    }
}

}  // namespace uxa::test
