// The page protocol: commands from the page, messages to it. Commands that
// can't be read, or that this program doesn't know, are dropped silently.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/order.h"
#include "util/json.h"

namespace uxa {

struct Command {
    std::string cmd;
    Json args;
};

// A known command, or nothing: not JSON, no string `cmd`, no `args`, or a
// name that isn't in the protocol.
std::optional<Command> parse_command(std::string_view text);
// An argument by key; null when missing or when `args` is not an object.
const Json& argument(const Command& command, std::string_view key);

// The install command's arguments, or the reader's description of the fault.
std::expected<InstallArgs, std::string> read_install_args(const Json& args);

Json worker_message(Json event);
Json worker_exit_message(std::uint32_t code);
Json notice_message(std::string_view text);
Json refreshed_message(bool manual);
Json failed_event(std::string_view message, bool undone);
// A run that wasn't started; message says why when it isn't the refused approval.
Json declined_event(std::optional<std::string_view> message = std::nullopt);
Json detail_event(std::string_view id, std::string_view detail);

inline constexpr std::string_view kPracticeNoRestart = "This is a practice run, so the PC won't restart.";
inline constexpr std::string_view kRunUnderWay = "Setup is already changing this PC. Wait for it to finish.";
inline constexpr std::string_view kNoImageToRetry =
    "Setup needs the Uxa image before it can try again. Get it below, then press Try again.";
inline constexpr std::string_view kLostOrder =
    "Setup lost what it was doing before the restart. Put everything back, then start again.";

}  // namespace uxa
