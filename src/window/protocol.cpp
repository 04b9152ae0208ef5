/*
 * Reads the page's JSON commands and builds the messages sent back to the page. parse_command
 * accepts an object only when cmd is a string naming one of the 22 known commands and args is
 * present. argument reads keys from args, and the builders wrap events and notices in objects with
 * a type.
 */
#include "window/protocol.h"

#include <array>

namespace uxa {

namespace {

// A name missing from this list is dropped before handle_command ever sees it.
constexpr std::array<std::string_view, 22> kCommands = {
    "ready",          "refresh",        "open",           "plan",          "install",         "answer",
    "cancel",         "restart",        "continue",       "retry",         "undo",            "startup",
    "acknowledge",    "download.start", "download.pause", "download.resume", "download.fast", "download.cancel",
    "image.choose",   "window.drag",    "window.minimize", "window.close",
};

bool known(std::string_view name) {
    for (auto k : kCommands)
        if (k == name) return true;
    return false;
}

// A static null lets argument return a reference for a missing key without pointing at a
// temporary.
const Json kNull = nullptr;

}  // namespace

std::optional<Command> parse_command(std::string_view text) {
    auto value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto cmd = value->find("cmd");
    auto args = value->find("args");
    // args may be any JSON value, even null, but it must be present: {"cmd":"ready"} is rejected,
    // while {"cmd":"ready","args":null} passes.
    if (cmd == value->end() || !cmd->is_string() || args == value->end()) return std::nullopt;
    if (!known(cmd->get<std::string>())) return std::nullopt;
    return Command{cmd->get<std::string>(), *args};
}

const Json& argument(const Command& command, std::string_view key) {
    // When args isn't an object, every key reads as null.
    if (!command.args.is_object()) return kNull;
    auto it = command.args.find(std::string(key));
    return it == command.args.end() ? kNull : *it;
}

std::expected<InstallArgs, std::string> read_install_args(const Json& args) { return read_value<InstallArgs>(args); }

// The worker's events go out wrapped as {"type":"worker","event":...}, so the page can tell them
// from the window's own messages.
Json worker_message(Json event) { return Json{{"type", "worker"}, {"event", std::move(event)}}; }
Json worker_exit_message(std::uint32_t code) { return Json{{"type", "worker_exit"}, {"code", code}}; }
Json notice_message(std::string_view text) { return Json{{"type", "notice"}, {"message", text}}; }
Json refreshed_message(bool manual) { return Json{{"type", "refreshed"}, {"manual", manual}}; }
Json failed_event(std::string_view message, bool undone) {
    return Json{{"type", "failed"}, {"message", message}, {"undone", undone}};
}
Json declined_event(std::optional<std::string_view> message) {
    Json e{{"type", "declined"}};
    if (message) e["message"] = *message;
    return e;
}
Json detail_event(std::string_view id, std::string_view detail) {
    return Json{{"type", "detail"}, {"id", id}, {"detail", detail}};
}

}  // namespace uxa
