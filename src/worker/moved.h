// One folder that Windows now keeps on the Shared drive: what the move
// reports and what the journal keeps so the move can be undone.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace uxa
