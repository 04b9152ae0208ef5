// The files between the window and the worker, in the state directory:
// worker.jsonl (events), answer, cancel; and the self-test's messages.jsonl.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/files.h"
#include "os/folder_watch.h"
#include "util/json.h"

namespace uxa::ipc {

std::string events_path(std::string_view state_dir);
std::string answer_path(std::string_view state_dir);
std::string cancel_path(std::string_view state_dir);

// ---- worker side ----

class Events {
public:
    Events() = default;
    Events(std::string state_dir, os::AppendFile file) : dir_(std::move(state_dir)), file_(std::move(file)) {}
    // One compact line, keys in ascending byte order, one write. Failures are ignored.
    void emit(const Json& event);
    const std::string& state_dir() const { return dir_; }

private:
    std::string dir_;
    os::AppendFile file_;
};

// Holds the state folder first (os::hold_folder): a folder reached through a link is refused.
std::expected<Events, std::string> open_events(std::string_view state_dir);
void clear_mailbox(std::string_view state_dir);
bool cancel_requested(std::string_view state_dir);

// How the waits pass time; tests replace it to run an hour in an instant.
struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;
    // Sleeps at most that long, and less when the folder's watch reports a
    // change; a clock without it sleeps the whole time.
    std::function<void(const os::FolderWatch&, std::chrono::milliseconds)> wake;
};
Clock real_clock();

// Waits for the person's answer to question id: the answer trimmed, or
// "Cancelled." / "Setup waited an hour for an answer, then stopped.".
std::expected<std::string, std::string> ask_person(Events& events, std::string_view id, const Clock& clock = real_clock());
// Writes the request as an event and waits up to limit for a JSON answer. It
// looks again as soon as something changes in the state folder, and at least
// every 250 ms.
std::optional<Json> send_request(Events& events, const Json& request, std::chrono::seconds limit,
                                 const Clock& clock = real_clock());

// ---- window side ----

std::uint64_t events_offset(std::string_view state_dir);

// Follows worker.jsonl from an offset: complete lines only, bad lines skipped.
class EventReader {
public:
    EventReader(std::string state_dir, std::uint64_t offset) : path_(events_path(state_dir)), offset_(offset) {}
    // One pass: the events that arrived since the last pass, in file order.
    std::vector<Json> pass();

private:
    std::string path_;
    std::uint64_t offset_;
};

[[nodiscard]] std::expected<void, std::string> write_answer(std::string_view state_dir, std::string_view text);
[[nodiscard]] std::expected<void, std::string> write_answer_json(std::string_view state_dir, const Json& value);
std::expected<void, std::string> request_cancel(std::string_view state_dir);

// In a self-test run, appends the message to messages.jsonl in that folder.
void set_self_test_dir(std::optional<std::string> dir);
void record_message(const Json& message);

}  // namespace uxa::ipc
