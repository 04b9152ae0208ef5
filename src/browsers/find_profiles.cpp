/*
 * Finds the installed browsers' profiles on this machine. candidates builds one folder per known
 * browser from an environment variable, plus one folder per Arc package, and drops folders that
 * don't exist. by_layout reads each remaining folder with the reader that matches its layout.
 * find_profiles turns each result into a Profile with the id "browser/folder" and its flags.
 * sort_profiles then puts them in order.
 */
#include <algorithm>
#include <array>

#include "browsers/discovery.h"
#include "os/dir_list.h"
#include "os/env.h"
#include "os/files.h"

namespace uxa {

namespace {

enum class Layout { profiles, single, firefox };

struct Row {
    const char* id;
    const char* name;
    const char* base;
    Layout layout;
    const char* folder;
};

// base names an environment variable; if that variable is unset, the browser is skipped.
constexpr std::array<Row, 12> kBrowsers = {{
    {"chrome", "Google Chrome", "LOCALAPPDATA", Layout::profiles, "Google\\Chrome\\User Data"},
    {"edge", "Microsoft Edge", "LOCALAPPDATA", Layout::profiles, "Microsoft\\Edge\\User Data"},
    {"brave", "Brave", "LOCALAPPDATA", Layout::profiles, "BraveSoftware\\Brave-Browser\\User Data"},
    {"vivaldi", "Vivaldi", "LOCALAPPDATA", Layout::profiles, "Vivaldi\\User Data"},
    {"chromium", "Chromium", "LOCALAPPDATA", Layout::profiles, "Chromium\\User Data"},
    {"opera", "Opera", "APPDATA", Layout::single, "Opera Software\\Opera Stable"},
    {"opera-gx", "Opera GX", "APPDATA", Layout::single, "Opera Software\\Opera GX Stable"},
    {"firefox", "Firefox", "APPDATA", Layout::firefox, "Mozilla\\Firefox"},
    {"zen", "Zen", "APPDATA", Layout::firefox, "zen"},
    {"librewolf", "LibreWolf", "APPDATA", Layout::firefox, "librewolf"},
    {"waterfox", "Waterfox", "APPDATA", Layout::firefox, "Waterfox"},
    {"floorp", "Floorp", "APPDATA", Layout::firefox, "Floorp"},
}};

struct Candidate {
    std::string id, name;
    Layout layout;
    std::string dir;
};

std::vector<Candidate> candidates() {
    std::vector<Candidate> out;
    for (const auto& row : kBrowsers)
        if (auto base = os::env(row.base)) out.push_back({row.id, row.name, row.layout, os::join_path(*base, row.folder)});
    // Arc installs as a package: each package folder is one Arc, in listing order.
    if (auto local = os::env("LOCALAPPDATA")) {
        std::string packages = os::join_path(*local, "Packages");
        os::list_directory(packages, [&](const os::DirEntry& e) {
            if (e.name.size() >= 22 && e.name.starts_with("TheBrowserCompany.Arc_"))
                out.push_back({"arc", "Arc", Layout::profiles,
                               os::join_path(os::join_path(packages, e.name), "LocalCache\\Local\\Arc\\User Data")});
        });
    }
    // Folders are checked only after all candidates, Arc included, have been collected.
    std::erase_if(out, [](const Candidate& c) { return !os::directory_exists(c.dir); });
    return out;
}

std::vector<FoundProfile> by_layout(const Candidate& c) {
    switch (c.layout) {
        case Layout::profiles: return chromium_profiles(c.dir);
        case Layout::single: return single_profile(c.dir);
        case Layout::firefox: return firefox_profiles(c.dir);
    }
    // Reached only for a value outside the three layouts.
    return {};
}

}  // namespace

void sort_profiles(std::vector<Profile>& profiles) {
    // The default browser's profiles come first, then main profiles, then by active, largest
    // first. The sort is stable, so ties keep discovery order.
    std::stable_sort(profiles.begin(), profiles.end(), [](const Profile& a, const Profile& b) {
        if (a.default_browser != b.default_browser) return a.default_browser;
        if (a.main != b.main) return a.main;
        return a.active > b.active;
    });
}

std::vector<Profile> find_profiles() {
    auto default_id = default_browser_id();
    std::vector<Profile> out;
    for (const auto& c : candidates()) {
        for (auto& f : by_layout(c)) {
            Profile p;
            p.id = c.id + "/" + f.folder;
            p.browser = c.id;
            p.browser_name = c.name;
            p.name = std::move(f.name);
            p.dir = std::move(f.dir);
            p.firefox = c.layout == Layout::firefox;
            // When no default browser id is found, no profile is marked as default.
            p.default_browser = default_id && *default_id == c.id;
            p.main = f.main;
            p.active = f.active;
            out.push_back(std::move(p));
        }
    }
    sort_profiles(out);
    return out;
}

}  // namespace uxa
