// What the new system is told about this PC.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace uxa {

struct Source {
    std::string windows;
    std::string computer;
    std::string user;
    // Facts about a Linux system beside which Uxa is set up. This program never
    // makes one; an order that carries one passes it through unchanged.
    std::optional<Json> linux_system;

    static Source read(const Fields& f);
    Json write() const;
    bool operator==(const Source&) const = default;
};

}  // namespace uxa
