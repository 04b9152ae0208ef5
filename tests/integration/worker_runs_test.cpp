// The install worker as the window starts it: uxa-setup --worker on a simulated PC.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include "os/hash.h"
#include "integration/worker_support.h"
#include "os/hash.h"
#include "records/journal.h"
#include "support/images.h"

namespace uxa::test {
namespace {

// Events compare by content, whatever their key order.
std::string S(const Json& j) { return dump_sorted(j); }

// Checks a Windows path of the simulated PC through its host path.
bool exists(const SimPc& pc, const std::string& windows_path) {
    return std::filesystem::exists(pc.host(windows_path));
}

// An order whose account the new system's installer would refuse (made by hand,
// or by an older window) ends before the first change, a practice run too.
TEST(WorkerRun, AnOrderTheInstallerWouldRefuseChangesNothing) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // Each account breaks a different rule, and the sentence is the exact refusal text.
    const std::pair<Account, const char*> cases[] = {
        {{"Ana: Lima", "ana", "ana-pc", std::nullopt}, "Write your name without a comma, a colon or a line break."},
        {{"Ana Lima", "video", "ana-pc", std::nullopt}, "That user name belongs to the system. Choose another one."},
        {{"Ana Lima", "Ana", "ana-pc", std::nullopt},
         "Choose a user name of lower-case letters and digits, starting with a letter."},
    };
    // A practice run is refused as well.
    for (bool practice : {true, false}) {
        for (const auto& [account, sentence] : cases) {
            // Removes the previous case's events, so each round reads only its own.
            std::filesystem::remove(pc.host(dir + "\\worker.jsonl"));
            Plan order = practice_order(dir);
            order.dry_run = practice;
            order.account = account;
            auto before = pc.load();
            auto run = run_program({"--worker", write_order(order)});
            EXPECT_EQ(run.exit_code, 1) << run.err;
            auto events = read_events(pc, dir);
            // Exactly one event: the refusal comes before any step starts.
            ASSERT_EQ(events.size(), 1u) << sentence;
            // undone is true because nothing was changed.
            EXPECT_EQ(S(events[0]), S({{"type", "failed"}, {"message", sentence}, {"undone", true}}));
            // The whole simulated PC state is equal, not just its disks.
            EXPECT_EQ(pc.load(), before) << sentence;
            EXPECT_FALSE(exists(pc, dir + "\\journal.json"));
        }
    }
}

TEST(WorkerRun, PracticeRunWalksEveryStepAndChangesNothing) {
    SimPc pc;
    std::string dir = pc.state_dir();
    Plan order = practice_order(dir);
    Profile chrome;
    chrome.id = "chrome/Default";
    // One Chrome profile plus "history"; in practice the request below still carries no profiles.
    order.browsers = {{chrome}, {"history"}};
    pc.put_file(dir + "\\cancel", "");  // left from an earlier run: must not stop this one
    auto before = pc.load();

    // Answers the folder move with nothing moved or stayed, and any other request (the browser
    // export) with nothing exported.
    FakeWindow window(pc, dir, [](const Json& request) {
        return request["id"] == "move_folders" ? Json{{"moved", Json::array()}, {"stayed", Json::array()}}
                                               : Json{{"exported", Json::array()}, {"notes", Json::array()}};
    });
    auto run = run_program({"--worker", write_order(order)});
    window.stop();
    EXPECT_EQ(run.exit_code, 0) << run.err;

    auto events = read_events(pc, dir);
    std::vector<std::string> states;
    for (const auto& e : events)
        if (e["type"] == "step") states.push_back(e["id"].get<std::string>() + ":" + e["state"].get<std::string>());
    std::vector<std::string> expected;
    // Every install step in order. Each goes running then done, except bitlocker, which is
    // skipped.
    for (const char* id : {"room", "restore", "verify", "partitions", "image", "move", "files", "browser", "settings",
                           "startup", "bitlocker"}) {
        expected.push_back(std::string(id) + ":running");
        expected.push_back(std::string(id) + (std::string(id) == "bitlocker" ? ":skipped" : ":done"));
    }
    EXPECT_EQ(states, expected);
    ASSERT_EQ(window.requests().size(), 2u);
    EXPECT_EQ(window.requests()[0]["id"], "move_folders");
    // The move request is marked as practice and rooted at the Shared drive's letter.
    EXPECT_EQ(window.requests()[0]["practice"], true);
    EXPECT_EQ(window.requests()[0]["root"], "S:\\");
    EXPECT_EQ(window.requests()[0]["folders"], Json::array());
    EXPECT_EQ(window.requests()[1]["id"], "export_browsers");
    EXPECT_EQ(window.requests()[1]["profiles"], Json::array());

    // Progress of the long steps ends at its total.
    const Json* last_files = nullptr;
    for (const auto& e : events)
        if (e["type"] == "progress" && e["id"] == "files") last_files = &e;
    ASSERT_TRUE(last_files);
    // The files step's last progress event reaches its total of 5000.
    EXPECT_EQ((*last_files)["done"], 5000);
    EXPECT_EQ((*last_files)["total"], 5000);

    // The practice run ends with dry_run true and way "next".
    EXPECT_EQ(S(events.back()), S(Json{{"type", "finished"}, {"test", false}, {"dry_run", true}, {"way", "next"}}));
    EXPECT_FALSE(exists(pc, dir + "\\journal.json"));
    // The stale cancel file is consumed, not left for the next run.
    EXPECT_FALSE(exists(pc, dir + "\\cancel"));
    // Only disks and registry are compared, because a practice run may still write its event
    // stream.
    EXPECT_EQ(pc.load()["disks"], before["disks"]);
    EXPECT_EQ(pc.load()["registry"], before["registry"]);
}

TEST(WorkerRun, PracticeRunStopsAtACancelWithoutUndoing) {
    SimPc pc;
    std::string dir = pc.state_dir();
    FakeWindow window(pc, dir, [&](const Json&) {
        pc.put_file(dir + "\\cancel", "");  // the person cancels while the move is under way
        return Json{{"moved", Json::array()}, {"stayed", Json::array()}};
    });
    auto run = run_program({"--worker", write_order(practice_order(dir))});
    window.stop();
    // A cancelled run exits with code 1.
    EXPECT_EQ(run.exit_code, 1);
    auto events = read_events(pc, dir);
    ASSERT_GE(events.size(), 2u);
    // Even in practice, an `undoing` event comes before the final `cancelled` one.
    EXPECT_EQ(S(events[events.size() - 2]), S(Json{{"type", "undoing"}, {"message", "Cancelled."}}));
    EXPECT_EQ(S(events.back()), S(Json{{"type", "cancelled"}, {"message", "Cancelled."}, {"undone", true},
                                   {"shrink_limit", nullptr}}));
    // No undo actions ran, because a practice run has nothing to put back.
    EXPECT_TRUE(details(events, "undo").empty());
    EXPECT_FALSE(exists(pc, dir + "\\cancel"));
    EXPECT_FALSE(exists(pc, dir + "\\journal.json"));
}

TEST(WorkerRun, OrdersThatCantBeReadEndWithCode2AndWriteNothing) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // A valid practice order with state_dir removed.
    Json no_state = practice_order(dir).write();
    no_state.erase("state_dir");
    // Three unreadable orders: one missing state_dir, one truncated JSON text, and a JSON null.
    for (const std::string& order : {dump_compact(no_state), std::string("{\"version\":2"), std::string("null")}) {
        auto run = run_program({"--worker", order});
        EXPECT_EQ(run.exit_code, 2) << order;
    }
    // Nothing is written at all, not even an event stream, since the order gave no readable state
    // folder.
    EXPECT_TRUE(std::filesystem::is_empty(pc.host(dir)));
}

TEST(WorkerRun, EventsThatCantBeOpenedEndWithCode3) {
    SimPc pc;
    Plan order = practice_order(pc.state_dir());
    // A file stands where a folder of the state path must go, so the event stream can't be
    // created.
    pc.put_file("C:\\blocker", "a file stands where the folder must be");
    order.state_dir = "C:\\blocker\\Setup";
    EXPECT_EQ(run_program({"--worker", write_order(order)}).exit_code, 3);
}

TEST(WorkerRun, AJournalThatCantBeSavedStopsTheRunBeforeAnyChange) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // Every write of journal.json fails, beginning with the first save a real run makes.
    pc.edit([](Json& p) { p["faults"]["fail"]["write journal.json"] = "There is not enough space on the disk."; });
    Plan order = practice_order(dir);
    order.dry_run = false;
    auto before = pc.load();
    auto run = run_program({"--worker", write_order(order)});
    EXPECT_EQ(run.exit_code, 1);
    auto events = read_events(pc, dir);
    // No step event at all: the run stops before the first step.
    for (const auto& e : events) EXPECT_NE(e["type"], "step") << e.dump();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "failed");
    EXPECT_EQ(events.back()["message"],
              "Setup couldn't save its record of the changes it made (journal.json: There is not enough space on the "
              "disk.), so it stopped before changing this PC further.");
    // The disks are untouched, and no journal file was left behind.
    EXPECT_EQ(pc.load()["disks"], before["disks"]);
    EXPECT_FALSE(exists(pc, dir + "\\journal.json"));
}

TEST(WorkerRun, ASecondInstallAfterAFinishedOneIsRefused) {
    SimPc pc;
    std::string dir = pc.state_dir();
    Journal done;
    // A finished journal is enough for the refusal; no partitions are needed.
    done.finished = true;
    done.shared_letter = "S";
    ASSERT_TRUE(save_journal(dir, done));
    Plan order = practice_order(dir);
    order.dry_run = false;
    auto before = pc.load();
    auto run = run_program({"--worker", write_order(order)});
    EXPECT_EQ(run.exit_code, 1);
    auto events = read_events(pc, dir);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(S(events[0]), S(Json{{"type", "failed"},
                               {"message", "Setup has already prepared this PC for Uxa. Open Setup again to try the "
                                           "install again or to remove it."},
                               {"undone", false}}));
    // Refused before any change, with the journal left exactly as saved.
    EXPECT_EQ(pc.load()["changes"], before["changes"]);
    EXPECT_EQ(load_journal(dir), done);
}

// A journal that can't be read is the only record of what changed: neither a new
// install nor the undo may take it for "nothing changed" and write over it.
TEST(WorkerRun, ADamagedJournalStopsTheInstallAndTheUndoAndStaysAsItWas) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // Truncated JSON that can't be parsed.
    const std::string damaged = "{\"created\": [\"{7a0c1d52-0000";
    pc.put_file(dir + "\\journal.json", damaged);
    Plan order = practice_order(dir);
    order.dry_run = false;
    auto before = pc.load();
    // The install exits with 1. The undo exits with 0 because it reports its failure through its
    // event.
    EXPECT_EQ(run_program({"--worker", write_order(order)}).exit_code, 1);
    EXPECT_EQ(run_program({"--undo", dir}).exit_code, 0);
    auto events = read_events(pc, dir);
    // One event from each run, both naming the damaged journal.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["type"], "failed");
    EXPECT_EQ(events[0]["message"], kJournalDamaged);
    EXPECT_EQ(S(events[1]), S(Json{{"type", "failed"}, {"message", kJournalDamaged}, {"undone", false}}));
    EXPECT_EQ(pc.load()["changes"], before["changes"]);
    // The damaged bytes are still there, unchanged.
    EXPECT_EQ(os::read_file(dir + "\\journal.json"), damaged);
}

// An install started on a PC whose state folder holds this journal; its events.
std::vector<Json> install_after(const SimPc& pc, const Journal& earlier) {
    // Saves the given journal, then runs a real install on top of it and returns every event.
    std::string dir = pc.state_dir();
    EXPECT_TRUE(save_journal(dir, earlier));
    Plan order = practice_order(dir);
    order.dry_run = false;
    (void)run_program({"--worker", write_order(order)});
    return read_events(pc, dir);
}

// What an install undid before its first step: the undo's titles, when it
// began by tidying up an earlier attempt.
std::optional<std::vector<std::string>> tidy_up(const std::vector<Json>& events) {
    // An install that tidies up emits this detail as its very first event; any other start means
    // no tidy-up.
    if (events.empty() || S(events[0]) != S(Json{{"type", "detail"}, {"id", "room"}, {"detail", "Tidying up an earlier attempt"}}))
        return std::nullopt;
    // The tidy-up ends where the room step starts running. If it never starts, end() is returned
    // and every event is scanned.
    auto room = std::find_if(events.begin(), events.end(), [](const Json& e) {
        return e["type"] == "step" && e["id"] == "room" && e["state"] == "running";
    });
    return details(std::vector<Json>(events.begin(), room), "undo");
}

// A worker that died after creating a partition: the next one tidies up first.
TEST(WorkerRun, AnEarlierAttemptIsUndoneBeforeTheStepsStart) {
    SimPc pc;
    std::string dir = pc.state_dir();
    const std::string guid = "{7a0c1d52-0000-4000-8000-00000000aa01}";
    pc.edit([&](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        // Windows shrunk to 800 GiB, with a 100 GiB partition at index 3 straight after it, as a
        // dead worker would leave them.
        parts[2]["size"] = 800ull << 30;
        parts.insert(parts.begin() + 3, Json{{"guid", guid}, {"type", "{0fc63daf-8483-4772-8e79-3d69d8477de4}"},
                                             {"offset", 290455552ull + (800ull << 30)}, {"size", 100ull << 30}});
    });
    Journal half;
    half.disk = 0;
    half.windows_guid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
    half.windows_original_size = 998838206464;
    // The journal records the shrink's original size and the new partition.
    half.created = {guid};
    ASSERT_TRUE(save_journal(dir, half));
    Plan order = practice_order(dir);
    order.dry_run = false;
    auto run = run_program({"--worker", write_order(order)});
    auto events = read_events(pc, dir);
    ASSERT_GE(events.size(), 3u);
    // Both recorded changes are undone, in this order, before the first step.
    EXPECT_EQ(tidy_up(events), (std::vector<std::string>{"Removing Uxa's partitions", "Giving the space back to Windows"}));
    auto parts = pc.load()["disks"][0]["partitions"];
    ASSERT_EQ(parts.size(), 4u);
    // Back to four partitions, with Windows at its full size again.
    EXPECT_EQ(parts[2]["size"], 998838206464ull);
    (void)run;
}

// The exact way the earlier attempt got lost: an install that needed no shrink
// died right after Windows made its first partition, before the partition's
// name was written down. The next install puts it and System Restore back first.
TEST(WorkerRun, AnAttemptThatNeverShrankIsUndoneToo) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // The byte right after the shrunk Windows partition, where the planned partition lies.
    const std::uint64_t windows_end = 290455552ull + (800ull << 30);
    pc.edit([&](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        parts[2]["size"] = 800ull << 30;
        parts.insert(parts.begin() + 3, Json{{"guid", "{7a0c1d52-0000-4000-8000-00000000aa01}"},
                                             {"type", "{0fc63daf-8483-4772-8e79-3d69d8477de4}"},
                                             {"offset", windows_end}, {"size", 100ull << 30}});
        p["restore"]["protection"]["C"] = true;
    });
    Journal died;
    died.disk = 0;
    died.windows_guid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
    died.protection_on = true;
    // Only `creating` records the partition: its planned offset, size and type. `created` stays
    // empty.
    died.creating = PlannedPartition{windows_end, 100ull << 30, "{0fc63daf-8483-4772-8e79-3d69d8477de4}"};
    // The list of partitions from before is recorded but empty.
    died.partitions_before = std::vector<std::string>{};
    auto events = install_after(pc, died);
    ASSERT_FALSE(events.empty());
    // No "Giving the space back" title, because no windows_original_size was recorded.
    EXPECT_EQ(tidy_up(events), (std::vector<std::string>{"Removing Uxa's partitions", "Turning restore points back off"}));
}

// Any change an earlier attempt journaled is tidied up before the steps start;
// the page file's hand-off across a restart and an earlier start-up choice are not changes to undo.
TEST(WorkerRun, EveryJournaledChangeMakesTheNextInstallTidyUpFirst) {
    struct Case {
        const char* what;
        std::function<void(Journal&)> set;
        bool tidies;
    } cases[] = {
        {"creating", [](Journal& j) { j.creating = PlannedPartition{1ull << 40, 1ull << 20, "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"}; }, true},
        {"created", [](Journal& j) { j.created = {"{7a0c1d52-0000-4000-8000-00000000aa09}"}; }, true},
        {"windows_original_size", [](Journal& j) { j.windows_original_size = 998838206464; }, true},
        {"protection_on", [](Journal& j) { j.protection_on = true; }, true},
        {"test_folder", [](Journal& j) { j.test_folder = true; }, true},
        {"fast_startup_off", [](Journal& j) { j.fast_startup_off = true; }, true},
        {"bitlocker_suspended", [](Journal& j) { j.bitlocker_suspended = true; }, true},
        {"moving", [](Journal& j) { j.moving = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents"}}; }, true},
        {"moved", [](Journal& j) { j.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 1, 1}}; }, true},
        {"esp_dir", [](Journal& j) { j.esp_dir = true; }, true},
        {"bcd_entry", [](Journal& j) { j.bcd_entry = "{aaaaaaaa-2222-3333-4444-555555555555}"; }, true},
        {"copy_description", [](Journal& j) { j.copy_description = "Uxa Setup"; j.copy_before = std::vector<std::string>{}; }, true},
        {"pagefile", [](Journal& j) { j.pagefile = std::vector<std::string>{"?:\\pagefile.sys"}; }, false},
        {"hibernation_off", [](Journal& j) { j.hibernation_off = true; }, false},
        {"door", [](Journal& j) { j.door = true; j.startup_first = "uxa"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimPc pc;
        std::string dir = pc.state_dir();
        Journal earlier;
        earlier.disk = 0;
        earlier.windows_guid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
        earlier.move_here = true;  // folders go back without a window
        c.set(earlier);
        ASSERT_TRUE(save_journal(dir, earlier));
        Plan order = practice_order(dir);
        order.dry_run = false;
        // No folders in the order, so no window request is needed.
        order.folders.clear();
        order.image.path = "C:\\nowhere.iso";  // the run stops at verify
        (void)run_program({"--worker", write_order(order)});
        auto events = read_events(pc, dir);
        ASSERT_FALSE(events.empty());
        // On a mismatch the first event is printed, so it shows what the run began with.
        EXPECT_EQ(tidy_up(events).has_value(), c.tidies) << events[0].dump();
    }
}

// A run killed while the EFI partition had a letter for the moment: the next
// install (resuming or starting afresh) or the undo takes it away first. A
// letter Windows won't take away stays in the journal and stops the run, so
// the next one tries again.
TEST(WorkerRun, AnEfiLetterLeftByAKilledRunGoesFirst) {
    struct Case {
        const char* name;
        bool resumes, undo;
        const char* refusal;
    } cases[] = {
        {"resuming after the restart", true, false, nullptr},
        {"starting afresh", false, false, nullptr},
        {"the undo", false, true, nullptr},
        {"Windows refuses, resuming", true, false, "Access is denied."},
        {"Windows refuses, the undo", false, true, "Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimPc pc;
        std::string dir = pc.state_dir();
        // The ESP holds the letter Z, as a killed run left it.
        pc.edit([](Json& p) { p["disks"][0]["partitions"][0]["letter"] = "Z"; });
        Journal died;
        died.disk = 0;
        died.esp_letter = "Z";
        // Resuming cases also carry hibernation_off, a field that must survive the letter's
        // removal.
        if (c.resumes) died.hibernation_off = true;
        ASSERT_TRUE(save_journal(dir, died));
        Plan order = practice_order(dir);
        order.dry_run = false;
        order.image.path = "C:\\nowhere.iso";
        // The change counter before the run, on which the crash threshold is based.
        std::uint64_t at = pc.load()["changes"];
        pc.edit([&](Json& p) {
            // The refusal cases make mountvol fail for Z:.
            if (c.refusal) p["faults"]["fail"]["mountvol.exe Z:"] = c.refusal;
            // The letter's removal, then the journal's save.
            else if (!c.undo) p["faults"]["crash_after"] = at + 3;
        });
        auto run = c.undo ? run_program({"--undo", dir}) : run_program({"--worker", write_order(order)});
        // The letter remains exactly in the refusal cases.
        EXPECT_EQ(pc.load()["disks"][0]["partitions"][0].contains("letter"), c.refusal != nullptr);
        auto left = load_journal(dir);
        if (c.refusal) {
            // The undo tells its failure by its event, as every undo does.
            EXPECT_EQ(run.exit_code, c.undo ? 0 : 1) << run.err;
            ASSERT_TRUE(left);
            // The letter stays recorded, so the next run tries again.
            EXPECT_EQ(left->esp_letter, "Z");
            auto events = read_events(pc, dir);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back()["type"], "failed");
            EXPECT_EQ(events.back()["message"], std::string("Setup couldn't take the drive letter Z: away from the EFI "
                                                            "partition (mountvol.exe: ") + c.refusal + ").");
        } else if (!c.undo) {
            // The letter is taken away without the tidy-up: the first event is not the tidy-up
            // detail.
            EXPECT_FALSE(tidy_up(read_events(pc, dir)));
            ASSERT_TRUE(left);
            // The journal saved before the crash no longer names the letter, but it keeps
            // hibernation_off when the run was resuming.
            EXPECT_EQ(left->esp_letter, std::nullopt);
            EXPECT_EQ(left->hibernation_off, c.resumes);
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            // The undo either removed the journal or cleared the letter from it.
            EXPECT_TRUE(!left || left->esp_letter == std::nullopt);
        }
    }
}

// The second start after the restart that the page file asked for carries on
// with the saved journal: its page file change is still known and put back.
TEST(WorkerRun, TheStartAfterAPageFileRestartKeepsItsJournal) {
    SimPc pc;
    std::string dir = pc.state_dir();
    Journal waiting;
    waiting.disk = 0;
    waiting.pagefile = std::vector<std::string>{"?:\\pagefile.sys"};
    // 40 differs from 41, the boot id the simulated PC uses as its own, so the restart has taken
    // place.
    waiting.restart_pending = 1797062280;
    waiting.restart_pending_id = 40;
    ASSERT_TRUE(save_journal(dir, waiting));
    Plan order = practice_order(dir);
    order.dry_run = false;
    (void)run_program({"--worker", write_order(order)});
    auto events = read_events(pc, dir);
    auto room = details(events, "room");  // nothing to tidy up: the room step's own details only
    // Nothing is tidied up, so the page file record is kept rather than undone.
    EXPECT_EQ(std::count(room.begin(), room.end(), "Tidying up an earlier attempt"), 0);
    auto reg = pc.load()["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management"];
    // The page file value comes back from the saved journal.
    EXPECT_EQ(S(reg["PagingFiles"]), S(Json{{"multi", {"?:\\pagefile.sys"}}}));
}

// An install that died before its first shrink, on a PC whose start-up choice
// had pointed {bootmgr} at Uxa's door: the next run keeps that record, so its
// undo still points Windows' entry back.
TEST(WorkerRun, ACrashBeforeTheFirstShrinkKeepsTheStartUpRecord) {
    SimPc pc;
    std::string dir = pc.state_dir();
    const std::string windows_entry = "{11111111-2222-3333-4444-555555555555}";
    pc.edit([&](Json& p) {
        // {bootmgr} points at Uxa's door; the Windows entry points at Windows' boot manager.
        p["bcd"] = {{"entries",
                     {{"{bootmgr}", {{"description", "Windows Boot Manager"}, {"path", "\\EFI\\uxa-start\\shimx64.efi"}}},
                      {windows_entry, {{"description", "Windows"}, {"path", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}}}}},
                    {"displayorder", {"{bootmgr}", windows_entry}}};
    });
    Journal died;
    died.bootmgr_path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    died.windows_entry = windows_entry;
    died.door = true;
    // An earlier start-up choice, which alone does not cause a tidy-up. The run's later failure
    // undoes it anyway.
    died.startup_first = "uxa";
    auto events = install_after(pc, died);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "failed");  // this build can't make room, or the image is missing
    auto undo = details(events, "undo");
    ASSERT_FALSE(undo.empty());
    // The undo's first action reverses the start-up record.
    EXPECT_EQ(undo[0], "Pointing Windows' start-up entry back at Windows");
    auto bcd = pc.load()["bcd"]["entries"];
    EXPECT_EQ(bcd["{bootmgr}"]["path"], "\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
    // {bootmgr} points back at Windows' boot manager, and the separate Windows entry is gone.
    EXPECT_FALSE(bcd.contains(windows_entry));
}

// The processes that keep the simulated PC awake now.
std::vector<std::string> keeping_awake(const SimPc& pc) {
    // Each file in the simulated PC's awake folder is named by a process id.
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a missing folder yields no entries instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(pc.dir() + "/awake", ec)) {
        // std::stoi below throws if any name there is not a number.
        std::string pid = e.path().filename();
        // Signal 0 only tests that the process exists; nothing is sent.
        if (::kill(std::stoi(pid), 0) == 0) out.push_back(pid);
    }
    return out;
}

// A sleep in the middle of a shrink or an image write is a common way to fail:
// the PC stays awake through the run, its undo included, and may sleep after.
TEST(WorkerRun, ThePcStaysAwakeThroughTheRunAndMaySleepAfter) {
    SimPc pc;
    std::string dir = pc.state_dir();
    Journal earlier;
    earlier.disk = 0;
    earlier.windows_guid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
    earlier.windows_original_size = 998838206464;
    // A recorded folder move, so tidying up asks the window to move it back, which is the one
    // request.
    earlier.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 3, 5000}};
    ASSERT_TRUE(save_journal(dir, earlier));
    std::vector<std::size_t> awake_when_asked;
    FakeWindow window(pc, dir, [&](const Json&) {
        // How many processes keep the PC awake at the moment the window is asked.
        awake_when_asked.push_back(keeping_awake(pc).size());
        // Reports no failed folders, so the tidy-up of the move succeeds.
        return Json{{"failed", Json::array()}};
    });
    Plan order = practice_order(dir);
    order.dry_run = false;
    auto run = run_program({"--worker", write_order(order)});
    window.stop();
    EXPECT_EQ(run.exit_code, 1);  // this build can't make room, or the image is missing: a failure and its undo
    EXPECT_EQ(awake_when_asked, std::vector<std::size_t>{1});  // asked while tidying up the earlier attempt
    // Nothing keeps the PC awake once the program has exited.
    EXPECT_TRUE(keeping_awake(pc).empty());
}

TEST(RetryRun, RefusesWhenThereIsNothingToTryAgain) {
    SimPc pc;
    std::string dir = pc.state_dir();
    Plan order = practice_order(dir);
    order.dry_run = false;
    const std::string nothing =
        "Setup hasn't prepared this PC for Uxa, so there's nothing to try again. Start Setup from the beginning.";
    const std::string been = "Uxa's installer has already been on this PC, so Setup won't start it again.";

    struct Case {
        const char* what;
        std::optional<Journal> journal;
        bool answers_waiting;
        std::string message;
    };
    Journal unfinished;
    // A journal with a partition but no `finished` flag.
    unfinished.created = {"{x}"};
    Journal startup_only;
    startup_only.finished = true;
    // Finished, but only the start-up choice was made, so there is nothing to try again.
    startup_only.startup_only = true;
    Journal finished;
    finished.finished = true;
    finished.answers_sha256 = os::sha256_hex("autoinstall: {}");
    finished.shared_letter = "S";
    finished.shared_guid = "{s}";
    finished.setup_guid = "{u}";
    finished.boot_id = 40;  // restarted since
    Journal not_restarted = finished;
    not_restarted.boot_id = 41;
    // The first three cases get the "nothing to try again" message, the last two the "installer
    // has already been" message.
    Case cases[] = {{"no journal", std::nullopt, true, nothing},
                    {"unfinished", unfinished, true, nothing},
                    {"start-up choice only", startup_only, true, nothing},
                    {"installer has run", finished, false, been},
                    {"no restart yet", not_restarted, true, been}};
    // The Shared drive's root must exist so the answers file can be placed there.
    std::filesystem::create_directories(pc.host("S:\\"));
    for (const auto& c : cases) {
        // Each round clears the journal, the events and the answers left by the previous one.
        std::filesystem::remove(pc.host(dir + "\\journal.json"));
        std::filesystem::remove(pc.host(dir + "\\worker.jsonl"));
        if (c.journal) ASSERT_TRUE(save_journal(dir, *c.journal)) << c.what;
        std::filesystem::remove_all(pc.host("S:\\.uxa-setup"));
        if (c.answers_waiting) pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "autoinstall: {}");
        auto run = run_program({"--retry", write_order(order)});
        // Every case is refused with exit code 1 and exactly one event.
        EXPECT_EQ(run.exit_code, 1) << c.what;
        auto events = read_events(pc, dir);
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0]["message"], c.message) << c.what;
    }
}

// Try again with the same image: neither checked nor written again, and the
// start-up files come from the setup partition, not the person's copy (gone here).
TEST(RetryRun, AnUnchangedImageIsNeitherCheckedNorWrittenAgain) {
    SimPc pc;
    std::string dir = pc.state_dir();
    const std::string setup = "{7a0c1d52-0000-4000-8000-000000000002}";
    pc.edit([&](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        // Windows shrunk to 800 GiB, with Setup's 12 GiB partition put before the disk's last one.
        parts[2]["size"] = 800ull << 30;
        parts.insert(parts.end() - 1, Json{{"guid", setup}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                                           {"offset", 290455552ull + (800ull << 30)}, {"size", 12ull << 30}});
    });
    pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "autoinstall: {}");
    std::string images = test::make_temp_dir();
    auto tree = test::installer_tree();
    // The ISO is built in a temporary folder, read into memory, and the folder is removed.
    std::string iso = test::read_bytes(test::make_iso(images, "uxa.iso", tree));
    test::remove_tree(images);
    // The setup partition's raw contents are the ISO bytes.
    test::write_bytes(pc.dir() + "/raw/7a0c1d52-0000-4000-8000-000000000002.img", iso);
    Plan order = practice_order(dir);
    order.dry_run = false;
    // The order's size and hash match the ISO bytes.
    order.image.size = iso.size();
    order.image.sha256 = os::sha256_hex(iso);
    Journal j;
    j.finished = true;
    j.disk = 0;
    j.shared_letter = "S";
    j.shared_guid = "{7a0c1d52-0000-4000-8000-000000000003}";
    j.setup_guid = setup;
    // The same hash as the order's image, so the retry takes the image as unchanged.
    j.image_sha256 = order.image.sha256;
    j.answers_sha256 = os::sha256_hex("autoinstall: {}");
    j.boot_id = 40;  // the PC came back to Windows since
    ASSERT_TRUE(save_journal(dir, j));
    auto run = run_program({"--retry", write_order(order)});
    std::vector<std::string> steps;
    auto events = read_events(pc, dir);
    for (const auto& e : events)
        if (e["type"] == "step") steps.push_back(e["id"].get<std::string>() + ":" + e["state"].get<std::string>());
    // Only the start-up step does work; the image is neither verified nor written, and bitlocker
    // is skipped. On failure every event is printed.
    EXPECT_EQ(steps, (std::vector<std::string>{"verify:running", "verify:skipped", "image:running", "image:skipped",
                                               "startup:running", "startup:done", "bitlocker:running",
                                               "bitlocker:skipped"}))
        << Json(events).dump();
    EXPECT_EQ(run.exit_code, 0);
    // The shim on the ESP holds the bytes of the installer tree's EFI/BOOT/BOOTX64.EFI, read from
    // the setup partition's image.
    EXPECT_EQ(test::read_bytes(pc.dir() + "/volumes/5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01/EFI/uxa/shimx64.efi"),
              tree["EFI/BOOT/BOOTX64.EFI"]);
}

TEST(RetryRun, PracticeRetryWalksItsFourSteps) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // A practice retry on a PC with no journal still runs.
    auto run = run_program({"--retry", write_order(practice_order(dir))});
    EXPECT_EQ(run.exit_code, 0);
    auto events = read_events(pc, dir);
    std::vector<std::string> steps;
    for (const auto& e : events)
        if (e["type"] == "step" && e["state"] != "running") steps.push_back(e["id"].get<std::string>() + ":" + e["state"].get<std::string>());
    // Four steps, with bitlocker skipped.
    EXPECT_EQ(steps, (std::vector<std::string>{"verify:done", "image:done", "startup:done", "bitlocker:skipped"}));
    // The retry's final event adds again true and last_start "none", and its way is "handover".
    EXPECT_EQ(S(events.back()), S(Json{{"type", "finished"}, {"test", false}, {"dry_run", true}, {"again", true},
                                   {"way", "handover"}, {"last_start", "none"}}));
}

}  // namespace
}  // namespace uxa::test
