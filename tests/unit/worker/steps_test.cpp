// The worker's own parts run in-process on a simulated PC with a clock that
// passes time instantly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "startup/boot_entries.h"
#include "support/sim_pc.h"
#include "worker/run.h"
#include "worker/steps.h"

namespace uxa {
namespace {

using namespace std::chrono_literals;

// Reads the events the worker wrote to worker.jsonl in the state folder, mapped to the host
// through the simulated PC, one JSON value per line; every line must parse, or value() fails the
// test.
std::vector<Json> written(const test::SimPc& pc, const std::string& dir) {
    std::ifstream f(pc.host(dir + "\\worker.jsonl"));
    std::vector<Json> out;
    for (std::string line; std::getline(f, line);) out.push_back(parse_json(line).value());
    return out;
}

// A RunContext wired to a fresh simulated PC, a hand-driven time point t, and an optional canned
// answer that the window gives when the worker waits.
struct WorkerRun {
    test::SimPc pc;
    RunContext ctx;
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
    // What the window answers to the next request; nothing: no answer.
    std::optional<Json> answer;

    WorkerRun() {
        ctx.state_dir = pc.state_dir();
        ctx.order.state_dir = ctx.state_dir;
        ctx.events = ipc::open_events(ctx.state_dir).value();
        // now() reads t, so time moves only when a test adds to r.t or when the worker sleeps.
        ctx.clock.now = [this] { return t; };
        // Each sleep first writes the canned answer, if there is one, then adds the wait to t. A
        // step that polls for the window's answer therefore finds it after its first wait. With no
        // answer, sleeping only passes time, so any wait for an answer runs out at once.
        ctx.clock.sleep = [this](std::chrono::milliseconds d) {
            if (answer) (void)ipc::write_answer_json(ctx.state_dir, *answer);
            t += d;
        };
        ctx.clock.wake = nullptr;  // every wait is a sleep of this clock's own time
        // Progress throttling counts from here, so the first event can't come before t plus 100
        // ms.
        ctx.last_progress = t;
        // The Shared drive's letter: the move request's root "S:\" and the journaled targets such
        // as "S:\Music" use it.
        ctx.journal.shared_letter = "S";
    }
    std::vector<Json> events() const { return written(pc, ctx.state_dir); }
};

// Progress events are throttled to one per 100 ms, except that a call with done equal to total
// always gets through.
TEST(Progress, OneEventPer100msAndTheLastAlways) {
    WorkerRun r;
    // One call every 10 ms, so done reaches 100 at t+100 ms, 200 at t+200 ms, and so on up to
    // 1000.
    for (std::uint64_t done = 10; done <= 1000; done += 10) {
        r.t += 10ms;
        r.ctx.progress("image", done, 1000);
    }
    auto events = r.events();
    ASSERT_EQ(events.size(), 10u);  // every tenth, 1000 among them
    // Trace: events[0] is done=100, the first call 100 ms after last_progress; events[9] is
    // done=1000.
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["done"], 100 * (i + 1));
    // Only 1 ms has passed since the event for 1000, which is well inside the 100 ms window.
    r.t += 1ms;
    r.ctx.progress("image", 1000, 1000);  // completing a unit is never dropped
    r.ctx.progress("image", 5, 1000);     // but this one is: 1 ms after the last
    EXPECT_EQ(r.events().size(), 11u);
}

// Only "share" folders go into the move request. What the window reports as moved is journaled,
// and each folder that stayed is switched to "copy", noted, and sent to the page as a detail
// event.
TEST(MoveStep, RecordsWhatMovedAndNotesWhatStayed) {
    WorkerRun r;
    r.ctx.order.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 1, 1, 1},
                           {"music", "Music", "C:\\Users\\Ana\\Music", "copy", 1, 1, 1},
                           {"pictures", "Pictures", "C:\\Users\\Ana\\Pictures", "share", 1, 1, 1}};
    Moved docs{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 3, 300};
    // The answer: Documents moved (3 and 300 as given), and Pictures stayed with a reason. The
    // window writes it on the step's first sleep.
    r.answer = Outcome{{docs}, {{"pictures", "OneDrive keeps it"}}}.write();
    std::filesystem::create_directories(r.pc.host("S:\\"));  // Shared, which the step writes to the disk
    auto result = move_step(r.ctx);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, StepState::done);
    auto events = r.events();
    Json request;
    // Keeps the last request event, if there are several.
    for (const auto& e : events)
        if (e["type"] == "request") request = e;
    EXPECT_EQ(request["id"], "move_folders");
    EXPECT_EQ(request["root"], "S:\\");
    // Music is "copy", so the test expects only the two "share" folders. dump_sorted makes the
    // comparison ignore key order.
    EXPECT_EQ(dump_sorted(request["folders"]),
              dump_sorted(Json::array({{{"id", "documents"}, {"name", "Documents"}}, {{"id", "pictures"}, {"name", "Pictures"}}})));
    EXPECT_EQ(load_journal(r.ctx.state_dir)->moved, std::vector<Moved>{docs});
    const char* note = "Pictures stays in Windows (OneDrive keeps it); Uxa gets a copy";
    EXPECT_EQ(r.ctx.notes, std::vector<std::string>{note});
    // The folder that stayed is copied instead, and the page hears why.
    EXPECT_EQ(r.ctx.order.folders[2].mode, "copy");
    EXPECT_EQ(dump_sorted(events.back()), dump_sorted(Json({{"type", "detail"}, {"id", "move"}, {"detail", note}})));
    // Once the outcome is recorded, the journal keeps no pending intent.
    EXPECT_TRUE(load_journal(r.ctx.state_dir)->moving.empty());
}

TEST(MoveStep, FailsWithoutAnAnswerOrWithAnOddOne) {
    WorkerRun r;
    r.ctx.order.folders = {{"documents", "Documents", "C:\\D", "share", 1, 1, 1}};
    // No answer is set, so each sleep only passes time until the step's wait runs out.
    EXPECT_EQ(move_step(r.ctx).error(), "Setup's window didn't answer, so your folders stay where they are.");
    // "moved" is a string here instead of a list. The error must name that field.
    r.answer = Json{{"moved", "all of them"}, {"stayed", Json::array()}};
    auto odd = move_step(r.ctx);
    ASSERT_FALSE(odd);
    EXPECT_TRUE(odd.error().starts_with("Setup's window answered in a way Setup didn't expect (")) << odd.error();
    EXPECT_NE(odd.error().find("moved"), std::string::npos);

    // A fresh run whose only folder is "copy" has nothing to move. It is skipped without writing a
    // single event.
    WorkerRun none;
    none.ctx.order.folders = {{"music", "Music", "C:\\M", "copy", 1, 1, 1}};
    EXPECT_EQ(move_step(none.ctx).value(), StepState::skipped);
    EXPECT_TRUE(none.events().empty());
}

// A test run moves the test folder, so its journaled intent names that folder,
// never the person's own; a move in which every folder stayed is "skipped".
TEST(MoveStep, TestRunsJournalTheTestFolderAndNothingMovedIsSkipped) {
    // A test run stands the test folder under the profile's AppData\Local\UxaSetupTest in place of
    // the real folder.
    WorkerRun r;
    r.ctx.journal.test = true;
    r.ctx.order.folders = {{"music", "Music", "C:\\Users\\Ana\\Music", "share", 1, 1, 1}};
    EXPECT_EQ(move_step(r.ctx).error(), "Setup's window didn't answer, so your folders stay where they are.");
    // The unanswered request leaves its intent in the journal, still naming the test folder.
    auto left = load_journal(r.ctx.state_dir);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->moving, (std::vector<MoveIntent>{
                                {"music", "C:\\Users\\Ana\\AppData\\Local\\UxaSetupTest\\Music", "S:\\Music"}}));

    // Nothing moved: the step reports skipped, not done, and the intent is cleared all the same.
    r.answer = Outcome{{}, {{"music", "OneDrive keeps it"}}}.write();
    EXPECT_EQ(move_step(r.ctx).value(), StepState::skipped);
    EXPECT_EQ(r.ctx.notes, std::vector<std::string>{"Music stays in Windows (OneDrive keeps it); Uxa gets a copy"});
    EXPECT_TRUE(load_journal(r.ctx.state_dir)->moving.empty());
}

// A journal that can't be saved ends the move before Windows is asked.
TEST(MoveStep, AnUnsavedIntentStopsTheStepBeforeTheRequest) {
    WorkerRun r;
    r.ctx.order.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 1, 1, 1}};
    r.answer = Outcome{{{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 1, 1}}, {}}.write();
    // The simulated PC's fault table makes the write named "write journal.json" fail with this
    // text.
    r.pc.edit([](Json& p) { p["faults"]["fail"]["write journal.json"] = "The disk is full."; });
    auto result = move_step(r.ctx);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("The disk is full."), std::string::npos) << result.error();
    // No request event may appear: the intent must be on disk before the window is asked.
    for (const auto& e : r.events()) EXPECT_NE(e["type"], "request");
}

TEST(BrowserStep, NeverFails) {
    WorkerRun r;
    Profile p;
    p.id = "firefox/abc.default";
    // One profile and the kinds to carry over; the kinds go into the request event as they are.
    r.ctx.order.browsers = {{p}, {"history", "bookmarks"}};
    // With no answer, the browser step is skipped with a note instead of failing the run.
    EXPECT_EQ(browser_step(r.ctx).value(), StepState::skipped);
    EXPECT_EQ(r.ctx.notes, std::vector<std::string>{"Your browser stays in Windows: Setup's window didn't answer."});
    // Cleared so the check below sees only the note that comes from the answer.
    r.ctx.notes.clear();
    r.answer = Json{{"exported", Json::array({{{"id", "firefox/abc.default"}}})}, {"notes", {"No search engine."}}};
    // The answer lists one exported profile by id, plus the window's own notes.
    EXPECT_EQ(browser_step(r.ctx).value(), StepState::done);
    EXPECT_EQ(r.ctx.exported.size(), 1u);
    EXPECT_EQ(r.ctx.notes, std::vector<std::string>{"No search engine."});
    // Each note shows as a detail of the step, after the request.
    auto events = r.events();
    ASSERT_GE(events.size(), 2u);
    // The request comes second to last because the single note's detail event follows it.
    EXPECT_EQ(events[events.size() - 2]["type"], "request");
    EXPECT_EQ(events[events.size() - 2]["kinds"], Json::array({"history", "bookmarks"}));
    EXPECT_EQ(dump_sorted(events.back()), R"({"detail":"No search engine.","id":"browser","type":"detail"})");
}

// fail_run writes an "undoing" event first and a last event that carries the message, whether the
// undo succeeded, and shrink_limit. Any extra that the undo reports is added to the message.
TEST(FailurePath, MessageSaysWhatTheUndoDid) {
    struct Case {
        const char* what;
        std::function<void(WorkerRun&)> setup;
        std::string message;
        bool undone;
        const char* type;
    } cases[] = {
        {"nothing to undo", [](WorkerRun&) {}, "Boom.", true, "failed"},
        {"undo left Shared", [](WorkerRun& r) {
             r.pc.edit([](Json& pc) {
                 // Adds a partition with guid {ab} lettered S. The journal below says this run
                 // made it and that it is the Shared drive, so the undo keeps it because it holds
                 // a file.
                 pc["disks"][0]["partitions"].push_back(
                     {{"guid", "{ab}"}, {"offset", 999999999999ull}, {"size", 1ull << 30}, {"letter", "S"}});
             });
             r.pc.put_file("S:\\mine.txt", "1");
             r.ctx.journal.created = {"{ab}"};
             r.ctx.journal.shared_guid = "{ab}";
         },
         "Boom. The Shared drive holds 1 file of yours. Setup left the Shared drive in place; everything else is back as it was.",
         true, "failed"},
        {"undo failed", [](WorkerRun& r) {
             // The journal says Fast Startup was turned off, so the undo must turn it back on. The
             // fault below makes that PowerShell call fail, so "undone" is false.
             r.ctx.journal.fast_startup_off = true;
             r.pc.edit([](Json& pc) { pc["faults"]["fail"]["ps:fast_startup"] = "Access is denied."; });
         },
         "Boom. Undoing it also failed: Couldn't turn Fast Startup back on: Access is denied.", false, "failed"},
        {"cancelled", [](WorkerRun& r) { r.pc.put_file(r.ctx.state_dir + "\\cancel", ""); }, "Boom.", true, "cancelled"},
    };
    for (const auto& c : cases) {
        WorkerRun r;
        c.setup(r);
        // The journal is saved before the failure, so the undo works from what each case set up.
        ASSERT_TRUE(r.ctx.save());
        // 7 must come back unchanged in the last event.
        r.ctx.shrink_limit = 7;
        // The exit code is kExitFailed in every case, cancelled included.
        EXPECT_EQ(fail_run(r.ctx, "Boom."), kExitFailed);
        auto events = r.events();
        EXPECT_EQ(dump_sorted(events.front()), dump_sorted(Json{{"type", "undoing"}, {"message", "Boom."}})) << c.what;
        EXPECT_EQ(dump_sorted(events.back()), dump_sorted(Json{{"type", c.type},
                                                               {"message", c.message},
                                                               {"undone", c.undone},
                                                               {"shrink_limit", 7}}))
            << c.what;
        // The cancel file is gone after each case, whether or not the case created it.
        EXPECT_FALSE(std::filesystem::exists(r.pc.host(r.ctx.state_dir + "\\cancel"))) << c.what;
    }
}

TEST(BootEntries, RestoringWindowsEntryStopsOnlyWhenTheEntryCantBeSet) {
    std::vector<std::vector<std::string>> calls;
    bool set_fails = true;
    // Records each call. "/set" fails while set_fails is true, "/delete" always fails, and
    // anything else succeeds.
    BcdRunner bcd = [&](const std::vector<std::string>& args) -> Answer {
        calls.push_back(args);
        if (args[0] == "/set" && set_fails) return std::unexpected(std::string("bcdedit.exe: Access is denied."));
        if (args[0] == "/delete") return std::unexpected(std::string("bcdedit.exe: not found"));
        return std::string("The operation completed successfully.");
    };
    Journal j;
    j.bootmgr_path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    j.windows_entry = "{e}";
    int saves = 0;
    // The save callback counts saves. A failed /set must leave the journal as it was and save
    // nothing.
    EXPECT_EQ(restore_windows_entry(j, bcd, [&] { ++saves; return SaveResult{}; }).error(), "bcdedit.exe: Access is denied.");
    EXPECT_TRUE(j.bootmgr_path && j.windows_entry);
    EXPECT_EQ(saves, 0);
    set_fails = false;
    EXPECT_TRUE(restore_windows_entry(j, bcd, [&] { ++saves; return SaveResult{}; }));
    // Both fields are cleared, even though the runner fails the /delete of "{e}".
    EXPECT_FALSE(j.bootmgr_path || j.windows_entry);  // a failed delete of the copy is no obstacle
    EXPECT_EQ(j.startup_first, "windows");
    // Two saves on the way through a successful restore.
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"/delete", "{e}"}));
}

// Firmware entries whose path sits in a removed folder under \EFI are deleted, and Windows' boot
// manager is put first. Folder names match without regard to case, but only as whole names.
TEST(BootEntries, FirmwareEntriesOfRemovedFoldersGo) {
    const std::string listing =
        "Firmware Boot Manager\r\n---------------------\r\nidentifier              {fwbootmgr}\r\n\r\n"
        "Firmware Application (101fffff)\r\n-------------------------------\r\n"
        "identifier              {0E3A5B7C-1111-2222-3333-444444444444}\r\ndevice                  "
        "partition=\\Device\\HarddiskVolume1\r\npath                    \\EFI\\UXA\\shimx64.efi\r\n\r\n"
        "Firmware Application (101fffff)\r\n-------------------------------\r\n"
        "identifier              {0e3a5b7c-5555-2222-3333-444444444444}\r\npath                    "
        "\\EFI\\uxa-start\\shimx64.efi\r\n";
    std::vector<std::vector<std::string>> calls;
    BcdRunner bcd = [&](const std::vector<std::string>& args) -> Answer {
        calls.push_back(args);
        // "/enum" returns the listing; every other command succeeds with empty output.
        return args[0] == "/enum" ? listing : std::string();
    };
    remove_firmware_entries({"uxa"}, bcd);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{"/delete", "{0E3A5B7C-1111-2222-3333-444444444444}"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"/set", "{fwbootmgr}", "displayorder", "{bootmgr}", "/addfirst"}));

    calls.clear();
    remove_firmware_entries({"ubuntu"}, bcd);
    // The one call left is the listing; with no entry deleted, no /set follows.
    EXPECT_EQ(calls.size(), 1u);  // nothing of ubuntu's: Windows' place stays as it is
    // A GUID without its closing brace is not taken.
    EXPECT_EQ(first_guid("x {12345678-1234-1234-1234-1234567890ab"), std::nullopt);
    // "{bootmgr}" is not GUID-shaped, so it is passed over. The GUID comes back in the case it was
    // written.
    EXPECT_EQ(first_guid("{bootmgr} {12345678-1234-1234-1234-1234567890AB}"), "{12345678-1234-1234-1234-1234567890AB}");
}

}  // namespace
}  // namespace uxa
