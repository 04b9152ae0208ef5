// One folder brought over to Uxa, as the transfer record lists it.
#pragma once

#include <cstdint>
#include <string>

#include "util/json.h"

namespace uxa {

struct Brought {
    std::string id;
    std::string name;
    std::string windows_path;
    std::string mode;  // "share" or "copy"
    std::string path;  // relative to the Shared root, with "/"
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t online_only = 0;
    std::uint64_t unreadable = 0;

    Json write() const;
};

}  // namespace uxa
