// Counting what a browser profile holds, and exporting it onto the Shared
// drive for the new system.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browsers/sqlite.h"
#include "records/profile.h"
#include "util/json.h"

namespace uxa {

struct Page {
    std::string url, title;
    std::int64_t visits = 1, typed = 0, first = 0, last = 0;
};

struct Bookmark {
    std::string url, title;
    std::vector<std::string> folder;
    std::int64_t added = 0;
};

struct Extension {
    std::string id, name, version;
    std::int64_t manifest_version = 0;
    std::string store;
};

// The summary of one exported profile.
struct Browser {
    std::string id, name, profile, path;
    std::vector<std::string> kinds;
    std::uint64_t pages = 0, bookmarks = 0, icons = 0, extensions = 0;
    std::optional<std::string> search;

    static Browser read(const Fields& f);
    Json write() const;
    bool operator==(const Browser&) const = default;
};

struct ExportAnswer {
    std::vector<Browser> exported;
    std::vector<std::string> notes;
    Json write() const;
};

// What one export wrote, with the sentences about what stayed behind.
struct Exported {
    std::uint64_t pages = 0, bookmarks = 0, icons = 0, extensions = 0;
    std::optional<std::string> search;
    std::vector<std::string> notes;
};

// Fills in the counts and the estimate; what can't be read counts 0.
void count_profile(Profile& profile);

// "{browser name} ({profile name})", or the browser's name for an unnamed profile.
std::string profile_label(const Profile& profile);

// The known kinds among the asked ones, in their fixed order.
std::vector<std::string> known_kinds(const std::vector<std::string>& asked);

std::expected<Exported, std::string> export_profile(const Profile& profile, const std::vector<std::string>& kinds,
                                                    const std::string& out_dir);

using ExportProgress = std::function<void(std::string_view)>;
ExportAnswer export_browsers(const std::vector<Profile>& profiles, const std::vector<std::string>& kinds,
                             const std::string& shared_root, const ExportProgress& progress);

// The pieces of an export (exposed for tests). Each returns rows or a note's detail.
std::int64_t history_cutoff_ms();
std::vector<Bookmark> chromium_bookmarks(const std::string& profile_dir);
// Firefox's bookmarks below the root, as many as a damaged places.sqlite
// may make them but never more than its bookmark rows; each is called with
// the ones whose address may go out.
std::expected<std::int64_t, std::string> count_firefox_bookmarks(const Database& db);
std::expected<void, std::string> read_firefox_bookmarks(const Database& db, const std::function<void(Bookmark&&)>& each);
std::vector<Extension> chromium_extensions(const std::string& profile_dir);

// The backend's test mode: a small Chromium-style profile made on the PC.
Profile test_browser();

}  // namespace uxa
