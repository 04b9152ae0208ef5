/*
 * Implements the mailbox between the worker and the window in the state directory. The worker
 * appends JSON events to worker.jsonl through Events, and waits for the window's reply by polling
 * the answer file. It deletes that file before asking and again after reading it, while a cancel
 * file stops ask_person. The window follows worker.jsonl with EventReader from a saved byte offset
 * and replies through write_answer or write_answer_json. A mutex-guarded self-test folder makes
 * record_message append each message to messages.jsonl.
 */
#include "ipc/events.h"

#include <mutex>
#include <thread>

#include "os/trace.h"
#include "util/text.h"

namespace uxa::ipc {

using namespace std::chrono_literals;

std::string events_path(std::string_view dir) { return os::join_path(dir, "worker.jsonl"); }
std::string answer_path(std::string_view dir) { return os::join_path(dir, "answer"); }
std::string cancel_path(std::string_view dir) { return os::join_path(dir, "cancel"); }

void Events::emit(const Json& event) {
    auto start = os::TraceTime::clock::now();
    (void)file_.append(dump_sorted(event) + "\n");
    // The trace span is named after the event's type, and only when that type is a string; its
    // start was taken before the append, so the span covers the write.
    if (os::tracing() && event.contains("type") && event["type"].is_string())
        os::trace("event." + event["type"].get<std::string>(), 0, start, os::TraceTime::clock::now());
}

std::expected<Events, std::string> open_events(std::string_view state_dir) {
    // Only elevated runs write events, in a folder the person can change.
    if (auto held = os::hold_folder(state_dir); !held) return std::unexpected(held.error());
    // The folder is held before the file is opened, so this open goes through the held folder and
    // the path is not resolved again.
    auto file = os::AppendFile::open(events_path(state_dir));
    if (!file) return std::unexpected(file.error());
    return Events(std::string(state_dir), std::move(*file));
}

void clear_mailbox(std::string_view dir) {
    (void)os::delete_file(cancel_path(dir));
    (void)os::delete_file(answer_path(dir));
}

bool cancel_requested(std::string_view dir) { return os::file_exists(cancel_path(dir)); }

Clock real_clock() {
    Clock c;
    c.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    c.wake = [](const os::FolderWatch& watch, std::chrono::milliseconds d) { watch.wait(d); };
    return c;
}

std::expected<std::string, std::string> ask_person(Events& events, std::string_view id, const Clock& clock) {
    const std::string& dir = events.state_dir();
    (void)os::delete_file(answer_path(dir));
    // The stale answer was deleted before this event goes out, so a reply left from an earlier
    // question is never taken as this one's.
    events.emit({{"type", "ask"}, {"id", std::string(id)}});
    auto start = clock.now();
    for (;;) {
        // Cancel is checked before the answer in every round, so a cancel wins even when an answer
        // is also waiting.
        if (cancel_requested(dir)) return std::unexpected(std::string("Cancelled."));
        if (auto text = os::read_file(answer_path(dir), os::kRecordLimit)) {
            (void)os::delete_file(answer_path(dir));
            return std::string(trim(*text));
        }
        // The hour counts from the ask; this loop always sleeps the full 200 ms and never uses
        // clock.wake.
        if (clock.now() - start > 3600s)
            return std::unexpected(std::string("Setup waited an hour for an answer, then stopped."));
        clock.sleep(200ms);
    }
}

std::optional<Json> send_request(Events& events, const Json& request, std::chrono::seconds limit, const Clock& clock) {
    const std::string& dir = events.state_dir();
    (void)os::delete_file(answer_path(dir));
    os::FolderWatch watch(dir);  // before the request: an answer can't slip in unseen
    events.emit(request);
    auto start = clock.now();
    auto traced = os::TraceTime::clock::now();
    while (clock.now() - start < limit) {
        if (auto text = os::read_file(answer_path(dir), os::kRecordLimit)) {
            // An answer that doesn't parse as JSON is left in place and read again next round;
            // once limit has passed the result is nothing.
            if (auto value = parse_json(*text)) {
                (void)os::delete_file(answer_path(dir));
                os::trace("worker.request_wait", 0, traced, os::TraceTime::clock::now());
                return *value;
            }
        }
        // With wake, a change in the folder ends the 250 ms wait early; without it the full 250 ms
        // passes.
        if (clock.wake) clock.wake(watch, 250ms);
        else clock.sleep(250ms);
    }
    return std::nullopt;
}

// A missing events file gives offset 0, so a reader starts at its beginning.
std::uint64_t events_offset(std::string_view dir) { return os::file_size(events_path(dir)).value_or(0); }

std::vector<Json> EventReader::pass() {
    std::vector<Json> out;
    auto text = os::read_file(path_);
    // The whole file is read on each pass; when nothing is past the offset, the list is empty and
    // the offset stays.
    if (!text || text->size() <= offset_) return out;
    std::string_view fresh = std::string_view(*text).substr(offset_);
    auto last_lf = fresh.rfind('\n');
    if (last_lf == std::string_view::npos) return out;  // an incomplete line waits
    // Example: offset 10 and fresh "a\nb\nc" give last_lf 3, fresh "a\nb\n" and offset 14; "c"
    // waits for its newline.
    fresh = fresh.substr(0, last_lf + 1);
    offset_ += fresh.size();
    for (const auto& line : split(fresh, '\n')) {
        if (line.empty()) continue;
        auto value = parse_json(line);
        // Lines that fail to parse or aren't objects are dropped, and since the offset already
        // moved past them they are never read again.
        if (value && value->is_object()) out.push_back(std::move(*value));
    }
    return out;
}

std::expected<void, std::string> write_answer(std::string_view dir, std::string_view text) {
    // Written in place: the worker trims what it reads, and a plain word is one write.
    auto file = os::write_file_atomic(answer_path(dir), text);
    return file;
}

std::expected<void, std::string> write_answer_json(std::string_view dir, const Json& value) {
    return os::write_file_atomic(answer_path(dir), dump_compact(value));
}

std::expected<void, std::string> request_cancel(std::string_view dir) { return os::create_empty(cancel_path(dir)); }

namespace {
std::mutex g_record_lock;
std::optional<std::string> g_self_test_dir;
}  // namespace

void set_self_test_dir(std::optional<std::string> dir) {
    std::lock_guard lock(g_record_lock);
    // The folder is created and any old messages.jsonl removed, so each run's record starts empty;
    // nullopt turns recording off.
    g_self_test_dir = std::move(dir);
    if (g_self_test_dir) {
        (void)os::create_directories(*g_self_test_dir);
        (void)os::delete_file(os::join_path(*g_self_test_dir, "messages.jsonl"));
    }
}

void record_message(const Json& message) {
    std::lock_guard lock(g_record_lock);
    if (!g_self_test_dir) return;
    // The file is opened once per message under the lock, so lines from different threads never
    // interleave; a failed open drops the message.
    auto file = os::AppendFile::open(os::join_path(*g_self_test_dir, "messages.jsonl"));
    if (file) (void)file->append(dump_compact(message) + "\n");
}

}  // namespace uxa::ipc
