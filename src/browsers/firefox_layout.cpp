// The Firefox layout: profiles.ini names the profile folders; its Install
// sections name each installation's default profile.
#include <map>

#include "browsers/discovery.h"
#include "browsers/text_file.h"
#include "os/file_time.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

struct Section {
    std::string name;
    std::map<std::string, std::string> keys;
};

// Lines of the form [name] start a section. Keys are lowercased and values trimmed; a later
// duplicate key overwrites an earlier one. Lines without '=' or before the first section are
// ignored.
std::vector<Section> parse_ini(std::string_view text) {
    std::vector<Section> sections;
    for (const auto& raw : split(text, '\n')) {
        std::string_view line = trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos || sections.empty()) continue;
        sections.back().keys[to_lower_ascii(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
    }
    return sections;
}

const std::string* key(const Section& s, const char* name) {
    auto it = s.keys.find(name);
    return it == s.keys.end() ? nullptr : &it->second;
}

bool named(const Section& s, std::string_view prefix) { return s.name.size() > 6 && s.name.starts_with(prefix); }

// Converts the file's Windows FILETIME (100 ns ticks since 1601) to Unix seconds. k1970 is 1970 in
// those ticks. A missing file or an earlier time gives 0.
std::int64_t places_time(const std::string& dir) {
    auto ticks = os::last_write_time(os::join_path(dir, "places.sqlite"));
    constexpr std::uint64_t k1970 = 116444736000000000ull;
    if (!ticks || *ticks < k1970) return 0;
    return static_cast<std::int64_t>((*ticks - k1970) / 10000000ull);
}

}  // namespace

std::vector<FoundProfile> firefox_profiles(const std::string& browser_dir) {
    auto text = read_text_file(os::join_path(browser_dir, "profiles.ini"));
    if (!text) return {};
    auto sections = parse_ini(*text);

    // When any Install section names a default, main means the profile's path (with forward
    // slashes) is among those defaults. Only when there is none does the profile's own Default=1
    // count.
    std::vector<std::string> install_defaults;
    for (const auto& s : sections)
        if (named(s, "Install"))
            if (auto d = key(s, "default")) install_defaults.push_back(*d);

    std::vector<FoundProfile> out;
    for (const auto& s : sections) {
        const std::string* path = key(s, "path");
        if (!named(s, "Profile") || !path) continue;
        FoundProfile p;
        p.folder = *path;
        const std::string* name = key(s, "name");
        p.name = name ? *name : *path;
        const std::string* relative = key(s, "isrelative");
        std::string slashed = *path;
        replace_all(slashed, "\\", "/");
        if (!install_defaults.empty()) {
            p.main = std::find(install_defaults.begin(), install_defaults.end(), slashed) != install_defaults.end();
        } else {
            const std::string* d = key(s, "default");
            p.main = d && *d == "1";
        }
        // A path counts as relative when IsRelative is missing or "1"; it is then joined to the
        // browser folder with backslashes.
        if (!relative || *relative == "1") {
            std::string rel = *path;
            replace_all(rel, "/", "\\");
            p.dir = os::join_path(browser_dir, rel);
        } else {
            p.dir = *path;
        }
        // Profiles without places.sqlite are dropped, since there is nothing to read.
        if (!os::file_exists(os::join_path(p.dir, "places.sqlite"))) continue;
        p.active = places_time(p.dir);
        out.push_back(std::move(p));
    }
    // Names are cleared when only one profile remains, or when the name starts with "default", so
    // the label shows just the browser name.
    for (auto& p : out)
        if (out.size() < 2 || p.name.starts_with("default")) p.name.clear();
    return out;
}

}  // namespace uxa
