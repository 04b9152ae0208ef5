// Finding the browsers installed for the person, their profiles and the
// default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/profile.h"

namespace uxa {

// Every profile of every browser found, uncounted, in the order the page
// shows them. What can't be read is left out.
std::vector<Profile> find_profiles();

// The default browser's id from the browser table, or nothing.
std::optional<std::string> default_browser_id();
// The browser id a ProgId names, or nothing.
std::optional<std::string> browser_for_prog_id(std::string_view prog_id);

// The layouts, given the browser's folder (exposed for tests).
struct FoundProfile {
    std::string folder;  // as the browser names it: a folder name, a profiles.ini Path, or empty
    std::string dir;     // full path
    std::string name;
    bool main = false;
    std::int64_t active = 0;
};
std::vector<FoundProfile> chromium_profiles(const std::string& browser_dir);
std::vector<FoundProfile> single_profile(const std::string& browser_dir);
std::vector<FoundProfile> firefox_profiles(const std::string& browser_dir);

// Default browser first, then main profiles, then the most recently used; stable.
void sort_profiles(std::vector<Profile>& profiles);

}  // namespace uxa
