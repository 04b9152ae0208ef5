// The known-folder movers, which the worker runs itself when the
// order says move_here (otherwise the window runs it at the worker's request).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/moved.h"

namespace uxa {

// One folder to move: its id and display name.
struct MoveRequest {
    std::string id;
    std::string name;

    static MoveRequest read(const Fields& f) { return {f.get<std::string>("id"), f.get<std::string>("name")}; }
};

// "moving" with a folder's name (its id when moving back) just before Windows
// gets it; "note" with a sentence about a folder that moved in part or with a problem.
enum class MoveReport { moving, note };
using MoveProgress = std::function<void(MoveReport kind, std::string_view text)>;

Outcome move_known_folders(const std::vector<MoveRequest>& folders, std::string_view root, bool test,
                           const MoveProgress& progress);
MoveBackFailures move_folders_back(const std::vector<Moved>& moved, bool test, const MoveProgress& progress);

}  // namespace uxa
