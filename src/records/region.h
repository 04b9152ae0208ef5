// The person's region and look, as Windows has them and as Uxa will.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace uxa {

// Keyboard::read fills layout, then variant, by position, so these two must keep this order.
struct Keyboard {
    std::string layout;
    std::string variant;

    static Keyboard read(const Fields& f);
    Json write() const;
    bool operator==(const Keyboard&) const = default;
};

// Region::read fills the members by position, so these six must keep this order.
struct Region {
    std::string locale;
    Keyboard keyboard;
    std::string timezone;
    std::string windows_locale;
    std::string windows_keyboard;
    std::string windows_timezone;

    static Region read(const Fields& f);
    Json write() const;
    bool operator==(const Region&) const = default;
};

// Look::read fills dark, accent and wallpaper by position. The two optionals are written back
// through or_null.
struct Look {
    bool dark = false;
    std::optional<std::string> accent;
    std::optional<std::string> wallpaper;

    static Look read(const Fields& f);
    Json write() const;
    bool operator==(const Look&) const = default;
};

}  // namespace uxa
