/*
 * Exercises the channel through the state folder: emit appends JSON lines to an events file, and
 * EventReader follows that file from a byte offset. ask_person and send_request poll a mailbox of
 * answer and cancel files, and a folder watch wakes waiters when files arrive. Each test gets a
 * new simulated PC whose state_dir holds these files. Waits take a Clock whose now, sleep and wake
 * members tests replace, so hour-long limits run at once and files can appear at a chosen sleep.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "ipc/events.h"
#include "os/files.h"
#include "os/folder_watch.h"
#include "support/sim_pc.h"

namespace uxa::ipc {
namespace {

using namespace std::chrono_literals;

// pc is declared before dir because dir's initializer reads pc, and members initialize in
// declaration order.
class EventFiles : public ::testing::Test {
protected:
    test::SimPc pc;
    std::string dir = pc.state_dir();

    // Writes bytes without going through emit, so tests can plant partial or non-JSON lines that
    // emit never writes.
    void append_raw(std::string_view bytes) {
        auto f = os::AppendFile::open(events_path(dir));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->append(bytes));
    }
};

TEST_F(EventFiles, LinesAreCompactSortedAndFollowedFromTheOffset) {
    append_raw("{\"type\":\"old\"}\n");  // an earlier run's line
    // Starting at the file's current size means the earlier line is never returned.
    EventReader reader(dir, events_offset(dir));
    auto events = open_events(dir);
    ASSERT_TRUE(events);
    // emit writes keys sorted and compact; the text check at the end depends on that exact form.
    events->emit({{"type", "step"}, {"state", "running"}, {"id", "room"}});
    events->emit({{"type", "progress"}, {"id", "room"}, {"done", 1}, {"total", 2}, {"detail", ""}});
    auto got = reader.pass();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["type"], "step");
    EXPECT_EQ(got[1]["type"], "progress");
    // Nothing new was appended, so the reader's offset already sits past both lines.
    EXPECT_TRUE(reader.pass().empty());
    auto text = os::read_file(events_path(dir));
    EXPECT_NE(text->find("{\"id\":\"room\",\"state\":\"running\",\"type\":\"step\"}\n"), std::string::npos);
}

TEST_F(EventFiles, AnIncompleteLineWaitsAndBadLinesAreSkipped) {
    EventReader reader(dir, 0);
    // Only the first line is a JSON object; the non-JSON, empty and array lines are dropped, and
    // the unterminated tail stays unread.
    append_raw("{\"type\":\"a\"}\nnot json\n\n[1]\n{\"type\":");
    auto first = reader.pass();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["type"], "a");
    // Completing the held line: the next pass rereads from its start and returns only b, not a
    // again.
    append_raw("\"b\"}\n");
    auto second = reader.pass();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["type"], "b");
}

TEST_F(EventFiles, AReaderFollowsAWriterInAnotherProcess) {
    EventReader reader(dir, events_offset(dir));
    // The child opens its own handle, so ordering and completeness are checked across processes.
    pid_t child = ::fork();
    if (child == 0) {
        auto events = open_events(dir);
        for (int i = 0; i < 200; ++i) {
            events->emit({{"type", "progress"}, {"done", i}});
            if (i % 50 == 0) std::this_thread::sleep_for(2ms);
        }
        ::_exit(0);
    }
    std::vector<Json> seen;
    int status;
    // WNOHANG returns 0 while the child still runs, so passes happen mid-stream.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        for (auto& e : reader.pass()) seen.push_back(e);
        std::this_thread::sleep_for(1ms);
    }
    for (auto& e : reader.pass()) seen.push_back(e);  // the last pass after the end
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i]["done"], i);
}

// A clock that jumps instead of sleeping, and runs an action at each sleep.
struct FakeTime {
    std::chrono::steady_clock::time_point t{};
    // Runs after each sleep with the 1-based sleep count, so a test can make a file appear at a
    // set moment.
    std::function<void(int)> at_sleep = [](int) {};
    int sleeps = 0;
    Clock clock() {
        Clock c;
        c.now = [this] { return t; };
        // Sleeping only advances t, so an hour-long limit passes without real waiting.
        c.sleep = [this](std::chrono::milliseconds d) {
            t += d;
            at_sleep(++sleeps);
        };
        return c;
    }
};

TEST_F(EventFiles, AskReadsATrimmedAnswerAndStopsOnCancelOrAfterAnHour) {
    auto events = open_events(dir);
    FakeTime time;
    // The answer arrives at the third sleep; ask_person must trim the space and newline and then
    // remove the answer file.
    time.at_sleep = [&](int n) {
        if (n == 3) (void)write_answer(dir, " yes\n");
    };
    EXPECT_EQ(ask_person(*events, "restart", time.clock()), "yes");
    EXPECT_FALSE(os::file_exists(answer_path(dir)));

    FakeTime idle;
    EXPECT_EQ(ask_person(*events, "restart", idle.clock()).error(), "Setup waited an hour for an answer, then stopped.");

    // A pending cancel ends the wait with "Cancelled."; clear_mailbox then removes it so later
    // waits aren't stopped.
    ASSERT_TRUE(request_cancel(dir));
    EXPECT_EQ(ask_person(*events, "restart", FakeTime().clock()).error(), "Cancelled.");
    clear_mailbox(dir);
    EXPECT_FALSE(cancel_requested(dir));
}

TEST_F(EventFiles, ARequestWaitsForCompleteJsonWithinItsLimit) {
    auto events = open_events(dir);
    FakeTime time;
    time.at_sleep = [&](int n) {
        // A truncated answer at sleep 2 must count as no answer yet; the complete one at sleep 5
        // is returned.
        if (n == 2) (void)os::write_file_atomic(answer_path(dir), "{\"moved\":[");
        if (n == 5) (void)write_answer_json(dir, {{"moved", Json::array()}});
    };
    auto answer = send_request(*events, {{"type", "request"}, {"id", "move_folders"}}, 60s, time.clock());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["moved"], Json::array());
    EXPECT_FALSE(send_request(*events, {{"type", "request"}, {"id", "move_back"}}, 10s, FakeTime().clock()));
}

// Each way a file reaches the state folder wakes a waiter (the limit is only
// the fallback: a wait that runs to it says so); nothing new lets it run out.
TEST_F(EventFiles, TheStateFolderWakesAWaiterForEachWayAFileArrives) {
    auto events = open_events(dir);
    ASSERT_TRUE(events);
    const std::pair<const char*, std::function<void()>> arrivals[] = {
        {"an answer renamed into place", [&] { (void)write_answer_json(dir, {{"moved", Json::array()}}); }},
        {"an event appended", [&] { events->emit({{"type", "progress"}}); }},
        {"a cancel made", [&] { (void)request_cancel(dir); }},
    };
    // A new watch per arrival, made before it, plus clearing the mailbox afterwards, keeps one
    // case's file from waking the next.
    for (const auto& [what, arrive] : arrivals) {
        os::FolderWatch watch(dir);
        EXPECT_FALSE(watch.wait(20ms)) << what << ": nothing happened yet";
        std::thread later([&] {
            std::this_thread::sleep_for(20ms);
            arrive();
        });
        EXPECT_TRUE(watch.wait(60s)) << what;
        // Joined before clearing so the arrival's file exists before the mailbox is emptied.
        later.join();
        clear_mailbox(dir);
    }
}

// The request's answer wakes the worker's wait at once, not at its next look.
TEST_F(EventFiles, ARequestIsWokenByItsAnswer) {
    auto events = open_events(dir);
    FakeTime time;
    int woken = 0, ran_out = 0;
    Clock clock = time.clock();
    // Each wait between looks becomes a real 60 s watch wait; counting true and false shows
    // whether the answer woke it, while t still advances toward the request's limit.
    clock.wake = [&](const os::FolderWatch& watch, std::chrono::milliseconds) {
        (watch.wait(60s) ? woken : ran_out) += 1;
        time.t += 250ms;
    };
    std::thread window([&] {
        while (events_offset(dir) == 0) std::this_thread::sleep_for(1ms);
        (void)write_answer_json(dir, {{"moved", Json::array()}});
    });
    auto answer = send_request(*events, {{"type", "request"}, {"id", "move_folders"}}, 60s, clock);
    window.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["moved"], Json::array());
    EXPECT_EQ(ran_out, 0);
}

TEST_F(EventFiles, SelfTestMessagesAreRecordedOnlyWithASelfTestFolder) {
    std::string shots = test::make_temp_dir();
    record_message({{"type", "before"}});
    set_self_test_dir(shots);
    record_message({{"type", "hello"}, {"a", 1}});
    set_self_test_dir(std::nullopt);
    record_message({{"type", "after"}});
    // Only the message recorded while the folder was set is in the file, and its keys keep
    // insertion order rather than emit's sorted order.
    EXPECT_EQ(os::read_file(shots + "/messages.jsonl"), "{\"type\":\"hello\",\"a\":1}\n");
    test::remove_tree(shots);
}

}  // namespace
}  // namespace uxa::ipc
