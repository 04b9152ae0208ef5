// One folder that Windows now keeps on the Shared drive: what the move
// reports and what the journal keeps so the move can be undone; and the
// answers the window gives to the worker's move requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace uxa {

struct Moved {
    std::string id;
    std::string from;
    std::string to;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;

    static Moved read(const Fields& f);
    Json write() const;
    bool operator==(const Moved&) const = default;
};

// A folder about to be handed to Windows, journaled before the request: Windows
// names the move only once it is made, so an undo after a kill looks for the
// folder at its target.
struct MoveIntent {
    std::string id;
    std::string from;
    std::string to;

    static MoveIntent read(const Fields& f);
    Json write() const;
    bool operator==(const MoveIntent&) const = default;
};

// The window's answer to move_folders: the folders that moved, and for each
// that stayed its id and one sentence saying why.
struct Outcome {
    std::vector<Moved> moved;
    std::vector<std::pair<std::string, std::string>> stayed;

    static Outcome read(const Fields& f);
    Json write() const;
};

using MoveBackFailures = std::vector<std::pair<Moved, std::string>>;
// The answer to move_back: each folder that didn't go back, with the reason;
// nothing when the answer isn't that record.
std::optional<MoveBackFailures> read_move_back_failures(const Json& answer);

}  // namespace uxa
