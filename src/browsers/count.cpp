// Counting a profile: read in place as immutable (no lock, nothing written),
// and from a private copy only when that finds nothing, since an immutable
// read can't see pages still in the -wal of a running browser.
#include <algorithm>
#include <string>

#include "browsers/export.h"
#include "browsers/queries.h"
#include "browsers/rules.h"
#include "browsers/search.h"
#include "browsers/snapshot.h"
#include "os/clock.h"
#include "os/files.h"

namespace uxa {

namespace {

using Counter = std::function<std::expected<std::int64_t, std::string>(const Database&)>;

// The in-place read answers only with a positive count. Zero, an error, a failed open or a missing
// file all fall through to a snapshot in a new work folder. A failure there, or a count that isn't
// positive, gives 0.
std::int64_t count_query(const std::string& dir, const std::string& name, const Counter& run) {
    std::string path = os::join_path(dir, name);
    if (os::file_exists(path))
        if (auto db = Database::open(in_place_uri(path), kSqliteReadOnly | kSqliteUri))
            if (auto n = run(*db); n && *n > 0) return *n;
    auto work = WorkFolder::make();
    if (!work) return 0;
    auto db = snapshot_database(dir, name, work->path());
    if (!db) return 0;
    auto n = run(*db);
    return n && *n > 0 ? *n : 0;
}

std::uint64_t size_of(const std::string& dir, const char* name) {
    return os::file_size(os::join_path(dir, name)).value_or(0);
}

}  // namespace

// Now in milliseconds minus kHistoryWindowMs; each query converts this to its own time unit.
std::int64_t history_cutoff_ms() { return os::unix_time() * 1000 - kHistoryWindowMs; }

void count_profile(Profile& p) {
    std::int64_t cutoff = history_cutoff_ms();
    if (p.firefox) {
        // Firefox's bound is the cutoff in microseconds (cutoff * 1000).
        p.pages = static_cast<std::uint64_t>(count_query(p.dir, "places.sqlite", [&](const Database& db) {
            return db.number(std::string("SELECT COUNT(*) ") + queries::kFirefoxHistoryWhere, {cutoff * 1000});
        }));
        p.bookmarks = static_cast<std::uint64_t>(count_query(p.dir, "places.sqlite", count_firefox_bookmarks));
        // Extensions are never counted for Firefox profiles.
        p.extensions = 0;
        p.search = firefox_search(p.dir);
        p.estimate = size_of(p.dir, "places.sqlite") + size_of(p.dir, "favicons.sqlite");
    } else {
        // Chromium's bound is microseconds shifted by kChromiumEpochUs, so the same cutoff is
        // compared on Chromium's own time scale.
        p.pages = static_cast<std::uint64_t>(count_query(p.dir, "History", [&](const Database& db) {
            return db.number(std::string("SELECT COUNT(*) ") + queries::kChromiumHistoryWhere,
                             {cutoff * 1000 + kChromiumEpochUs});
        }));
        // Bookmarks come from the JSON files, so their count carries walk's caps; extensions come
        // from chromium_extensions.
        p.bookmarks = chromium_bookmarks(p.dir).size();
        p.extensions = chromium_extensions(p.dir).size();
        p.search = chromium_search(p.dir);
        p.estimate = size_of(p.dir, "History") + size_of(p.dir, "Favicons") + size_of(p.dir, "Bookmarks");
    }
    // Pages are capped at kMaxPages whatever the database holds.
    p.pages = std::min<std::uint64_t>(p.pages, kMaxPages);
    // The estimate is clamped to 1 MiB through 512 MiB: files totalling 300 KiB estimate 1 MiB,
    // and 2 GiB estimates 512 MiB.
    p.estimate = std::clamp<std::uint64_t>(p.estimate, 1ull << 20, 512ull << 20);
    p.counted = true;
}

}  // namespace uxa
