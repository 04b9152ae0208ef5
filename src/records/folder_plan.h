// What the page chose for a folder (Choice) and the chosen folder as the
// install order carries it to the worker (FolderPlan).
#pragma once

#include <cstdint>
#include <string>

#include "util/json.h"

namespace uxa {

struct Choice {
    std::string id;
    std::string mode;  // "share" or "copy"

    static Choice read(const Fields& f);
    Json write() const;
    bool operator==(const Choice&) const = default;
};

struct FolderPlan {
    std::string id;
    std::string name;
    std::string path;
    std::string mode;
    std::uint64_t bytes = 0;
    std::uint64_t occupied = 0;
    std::uint64_t entries = 0;

    static FolderPlan read(const Fields& f);
    Json write() const;
    bool operator==(const FolderPlan&) const = default;
};

}  // namespace uxa
