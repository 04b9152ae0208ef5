// Putting the PC back from the journal, action by action in a fixed order.
// Each action clears its journal field and saves as soon as it is done, so an
// undo that stops part-way resumes at the same action next time.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/events.h"

namespace uxa {

// Success gives the closing note (what was left in place), if any; failure the
// sentence that stopped the undo. Each action's title goes out as a `detail`
// event with id "undo"; moving folders back is a request to the window.
using UndoResult = std::expected<std::optional<std::string>, std::string>;
[[nodiscard]] UndoResult undo(std::string_view state_dir, ipc::Events& events, const ipc::Clock& clock = ipc::real_clock());

// The script that counts the person's files on a partition (one JSON number).
std::string count_files_script(std::uint32_t disk, std::string_view guid);

}  // namespace uxa
