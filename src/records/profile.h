// A browser profile as found (and later counted), and what the person chose
// to bring from the browsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace uxa {

struct Profile {
    std::string id;
    std::string browser;
    std::string browser_name;
    std::string name;
    std::string dir;
    bool firefox = false;
    bool default_browser = false;
    bool main = false;
    std::int64_t active = 0;
    bool counted = false;
    std::uint64_t pages = 0;
    std::uint64_t bookmarks = 0;
    std::uint64_t extensions = 0;
    std::optional<std::string> search;
    std::uint64_t estimate = 0;

    static Profile read(const Fields& f);
    Json write() const;
    bool operator==(const Profile&) const = default;
};

struct BrowserPlan {
    std::vector<Profile> profiles;
    std::vector<std::string> kinds;

    static BrowserPlan read(const Fields& f);
    Json write() const;
    bool operator==(const BrowserPlan&) const = default;
};

}  // namespace uxa
