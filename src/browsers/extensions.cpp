// Chromium extensions that came from a store and are on: settings from the two
// preference files, files from the highest version folder.
#include <algorithm>
#include <map>

#include "browsers/export.h"
#include "browsers/text_file.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

// Prefixes of update_url that mark an extension's store; any other value leaves the store as
// "other".
const char* const kChromeStore = "https://clients2.google.com/service/update2/crx";
const char* const kEdgeStore = "https://edge.microsoft.com/extensionwebstorebase/v1/crx";

// Only JSON integers match, so 1.0 is not taken as 1.
bool whole_number_is(const Json& v, std::int64_t n) {
    return v.is_number_integer() && v.get<std::int64_t>() == n;
}

bool is_true(const Json& o, const char* key) { return o.contains(key) && o[key] == true; }

// Keeps an entry only if its location is the integer 1 and it was not installed by default or by
// the OEM. A non-empty disable_reasons array, a nonzero disable_reasons number, or a numeric state
// of 0 drops it. A missing state keeps it.
bool wanted(const Json& entry) {
    if (!entry.is_object() || !entry.contains("location") || !whole_number_is(entry["location"], 1)) return false;
    if (is_true(entry, "was_installed_by_default") || is_true(entry, "was_installed_by_oem")) return false;
    if (auto r = entry.find("disable_reasons"); r != entry.end()) {
        if (r->is_array() && !r->empty()) return false;
        if (r->is_number_integer() && r->get<std::int64_t>() != 0) return false;
        if (r->is_number_unsigned() && r->get<std::uint64_t>() != 0) return false;
    }
    if (auto s = entry.find("state"); s != entry.end() && s->is_number() && s->get<double>() == 0) return false;
    return true;
}

std::map<std::string, Json> settings(const std::string& profile_dir) {
    std::map<std::string, Json> table;
    // Preferences is read after Secure Preferences, so for an id found in both, the Preferences
    // entry replaces the other whole. Missing or malformed files are skipped.
    for (const char* file : {"Secure Preferences", "Preferences"}) {
        auto json = read_json_file(os::join_path(profile_dir, file));
        if (!json || !json->is_object()) continue;
        auto ext = json->find("extensions");
        if (ext == json->end() || !ext->is_object()) continue;
        auto s = ext->find("settings");
        if (s == ext->end() || !s->is_object()) continue;
        for (auto it = s->begin(); it != s->end(); ++it) table[it.key()] = *it;
    }
    return table;
}

// Extension folders are named by 32 letters from a to p; anything else in the folder is ignored.
bool extension_id(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

// Splits on '.' and '_'. A piece that is empty, non-numeric or longer than 19 digits counts as 0.
// For example, "1.2_0" gives {1,2,0} and "1..x" gives {1,0,0}.
std::vector<std::uint64_t> version_parts(std::string_view name) {
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '.' && name[i] != '_') continue;
        std::string_view piece = name.substr(start, i - start);
        std::uint64_t v = 0;
        bool number = !piece.empty() && piece.size() <= 19;
        for (char c : piece) {
            if (c < '0' || c > '9') number = false;
            else v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        parts.push_back(number ? v : 0);
        start = i + 1;
    }
    return parts;
}

std::optional<std::string> newest_version(const std::string& dir) {
    std::optional<std::string> best;
    std::vector<std::uint64_t> best_parts;
    os::list_directory(dir, [&](const os::DirEntry& e) {
        if (!(e.attributes & os::kAttrDirectory) || e.attributes == os::kAttrInvalid) return;
        auto parts = version_parts(e.name);
        // Lexicographic: a longer sequence beats a shorter one it begins with.
        if (!best || std::lexicographical_compare(best_parts.begin(), best_parts.end(), parts.begin(), parts.end())) {
            best = std::string(e.name);
            best_parts = std::move(parts);
        }
    });
    return best;
}

std::string text_of(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "__MSG_key__" looked up in the default locale's messages.
std::string localized(const std::string& text, const Json& manifest, const std::string& version_dir) {
    // For example, "__MSG_appName__" gives the key "appName". Text that isn't in this form comes
    // back unchanged.
    if (text.size() < 8 || !text.starts_with("__MSG_") || !text.ends_with("__")) return text;
    std::string key = text.substr(6, text.size() - 8);
    std::string locale = text_of(manifest, "default_locale");
    // A locale with a path separator, or equal to "." or "..", could lead out of _locales, so it
    // yields an empty name.
    if (locale.empty() || locale.find_first_of("/\\") != std::string::npos || locale == "." || locale == "..") return {};
    auto messages = read_json_file(os::join_path(os::join_path(os::join_path(version_dir, "_locales"), locale), "messages.json"));
    if (!messages || !messages->is_object()) return {};
    for (auto it = messages->begin(); it != messages->end(); ++it)
        if (iequals_ascii(it.key(), key) && it->is_object()) return text_of(*it, "message");
    return {};
}

// Used only as a sort key. It lowercases ASCII and some Latin-1, Greek and Cyrillic capital ranges
// by fixed offsets; all other characters stay as they are.
std::string lower_unicode(std::string_view text) {
    std::u16string u = utf8_to_utf16(text);
    for (auto& c : u)
        if (c < 0x80) c = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) || (c >= 0x410 && c <= 0x42F))
            c = static_cast<char16_t>(c + 32);
        else if (c >= 0x400 && c <= 0x40F)
            c = static_cast<char16_t>(c + 80);
    return utf16_to_utf8(u);
}

}  // namespace

std::vector<Extension> chromium_extensions(const std::string& profile_dir) {
    auto table = settings(profile_dir);
    std::string root = os::join_path(profile_dir, "Extensions");
    std::vector<std::string> ids;
    // Only extensions that have a folder on disk are considered; settings entries without one are
    // ignored.
    os::list_directory(root, [&](const os::DirEntry& e) {
        if (extension_id(e.name)) ids.emplace_back(e.name);
    });
    std::vector<Extension> out;
    for (const auto& id : ids) {
        auto entry = table.find(id);
        if (entry == table.end() || !wanted(entry->second)) continue;
        std::string ext_dir = os::join_path(root, id);
        auto version = newest_version(ext_dir);
        if (!version) continue;
        std::string version_dir = os::join_path(ext_dir, *version);
        auto manifest = read_json_file(os::join_path(version_dir, "manifest.json"));
        // Themes and apps are left out, as are versions whose manifest can't be read.
        if (!manifest || !manifest->is_object() || manifest->contains("theme") || manifest->contains("app")) continue;
        std::string name;
        for (const char* key : {"name", "short_name"}) {
            name = localized(text_of(*manifest, key), *manifest, version_dir);
            if (!name.empty()) break;
        }
        if (name.empty()) continue;
        // The store defaults to "other" and manifest_version to 0 unless the manifest gives an
        // integer.
        Extension x{id, name, text_of(*manifest, "version"), 0, "other"};
        if (auto mv = manifest->find("manifest_version"); mv != manifest->end() && mv->is_number_integer())
            x.manifest_version = mv->get<std::int64_t>();
        std::string update = text_of(*manifest, "update_url");
        if (update.starts_with(kChromeStore)) x.store = "chrome";
        else if (update.starts_with(kEdgeStore)) x.store = "edge";
        out.push_back(std::move(x));
    }
    // A stable sort, so names that lowercase the same keep their folder-listing order.
    std::stable_sort(out.begin(), out.end(), [](const Extension& a, const Extension& b) {
        return lower_unicode(a.name) < lower_unicode(b.name);
    });
    return out;
}

}  // namespace uxa
