// The Chromium engine's layouts: a user-data folder with "Local State" and a
// folder per profile, or a browser folder that is itself the one profile.
#include <algorithm>
#include <cmath>
#include <limits>

#include "browsers/discovery.h"
#include "browsers/text_file.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

// A folder counts as a profile only when it holds a plain file named History or Bookmarks.
bool counts_as_profile(const std::string& dir) { return plain_file_in(dir, "History") || plain_file_in(dir, "Bookmarks"); }

// Empty when the key is missing or its value isn't a string.
std::string trimmed_text(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return {};
    return std::string(trim(it->get_ref<const std::string&>()));
}

// Any JSON value to int64. Unsigned values above the int64 maximum clamp to it, floats truncate
// toward zero (12.9 gives 12, -1e300 gives the minimum), NaN and non-numbers give 0.
std::int64_t whole_seconds(const Json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isnan(d)) return 0;
        // The literal rounds to 2^63 as a double, so ">=" catches every value the cast below would
        // overflow on.
        if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

// Keys become folder names joined onto the browser folder, so empty keys, "." and "..", and any
// key with a slash or backslash are refused.
bool usable_key(std::string_view key) {
    return !key.empty() && key.find_first_of("/\\") == std::string_view::npos && key != "." && key != "..";
}

// Profiles named by Local State, in profiles_order order.
std::vector<FoundProfile> from_local_state(const std::string& browser_dir) {
    auto state = read_json_file(os::join_path(browser_dir, "Local State"));
    if (!state || !state->is_object() || !state->contains("profile") || !(*state)["profile"].is_object()) return {};
    const Json& profile = (*state)["profile"];
    // Stays "Default" when last_used is missing or isn't a string.
    std::string last_used = "Default";
    if (auto it = profile.find("last_used"); it != profile.end() && it->is_string()) last_used = it->get<std::string>();
    auto cache = profile.find("info_cache");
    if (cache == profile.end() || !cache->is_object()) return {};

    std::vector<std::string> order;
    if (auto it = profile.find("profiles_order"); it != profile.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string()) order.push_back(v.get<std::string>());
    // A folder missing from profiles_order gets order.size(), so it sorts after every listed one.
    auto position = [&](const std::string& folder) {
        return std::size_t(std::find(order.begin(), order.end(), folder) - order.begin());
    };

    std::vector<FoundProfile> out;
    for (auto it = cache->begin(); it != cache->end(); ++it) {
        if (!usable_key(it.key())) continue;
        FoundProfile p;
        p.folder = it.key();
        p.dir = os::join_path(browser_dir, p.folder);
        p.main = p.folder == last_used;
        const Json& info = *it;
        if (info.is_object()) {
            // The Google given name wins only when the profile uses its default name and the given
            // name is non-empty. Otherwise the profile's own name is used, and then the folder.
            bool default_name = info.contains("is_using_default_name") && info["is_using_default_name"] == true;
            std::string gaia = trimmed_text(info, "gaia_given_name"), own = trimmed_text(info, "name");
            p.name = default_name && !gaia.empty() ? gaia : !own.empty() ? own : p.folder;
            if (auto t = info.find("active_time"); t != info.end()) p.active = whole_seconds(*t);
        } else {
            p.name = p.folder;
        }
        out.push_back(std::move(p));
    }
    // Orders by profiles_order position, then by folder name among equal positions.
    std::stable_sort(out.begin(), out.end(), [&](const FoundProfile& a, const FoundProfile& b) {
        auto pa = position(a.folder), pb = position(b.folder);
        return pa != pb ? pa < pb : a.folder < b.folder;
    });
    return out;
}

// Without Local State: "Default" and "Profile N" folders, by name.
std::vector<FoundProfile> from_listing(const std::string& browser_dir) {
    std::vector<FoundProfile> out;
    os::list_directory(browser_dir, [&](const os::DirEntry& e) {
        std::string name(e.name);
        // "Profile " needs at least one more character, so a folder named just "Profile " is
        // ignored.
        if (name == "Default" || (name.size() > 8 && name.starts_with("Profile ")))
            out.push_back({name, os::join_path(browser_dir, name), name, name == "Default", 0});
    });
    std::sort(out.begin(), out.end(), [](const FoundProfile& a, const FoundProfile& b) { return a.folder < b.folder; });
    return out;
}

}  // namespace

// The listing is used only when Local State yields no entries. If Local State names profiles and
// all of them fail the History or Bookmarks check, the result is empty and the listing is not
// tried.
std::vector<FoundProfile> chromium_profiles(const std::string& browser_dir) {
    auto found = from_local_state(browser_dir);
    if (found.empty()) found = from_listing(browser_dir);
    std::erase_if(found, [](const FoundProfile& p) { return !counts_as_profile(p.dir); });
    // With fewer than two profiles the names are cleared, so profile_label shows only the
    // browser's name.
    if (found.size() < 2)
        for (auto& p : found) p.name.clear();
    return found;
}

// The browser folder itself as the one main profile, with an empty folder and name and no active
// time.
std::vector<FoundProfile> single_profile(const std::string& browser_dir) {
    if (!counts_as_profile(browser_dir)) return {};
    return {FoundProfile{"", browser_dir, "", true, 0}};
}

}  // namespace uxa
