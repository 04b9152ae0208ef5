// Exporting one profile: everything read from private copies, written as
// browser.json and the icons into the profile's own output folder.
#include <set>

#include "browsers/export.h"
#include "browsers/icons.h"
#include "browsers/queries.h"
#include "browsers/rules.h"
#include "browsers/search.h"
#include "browsers/snapshot.h"
#include "os/clock.h"
#include "os/files.h"
#include "util/text.h"
#include "util/utc_time.h"

namespace uxa {

namespace {

bool wants(const std::vector<std::string>& kinds, std::string_view kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::expected<std::vector<Page>, std::string> read_pages(const Database& db, bool firefox, std::int64_t cutoff) {
    std::vector<Page> out;
    std::string sql = firefox ? std::string(queries::kFirefoxPages) + queries::kFirefoxHistoryWhere + queries::kNewestFirst
                              : std::string(queries::kChromiumPages) + queries::kChromiumHistoryWhere +
                                    queries::kChromiumNewestFirst;
    std::int64_t since = firefox ? cutoff * 1000 : cutoff * 1000 + kChromiumEpochUs;
    auto convert = firefox ? firefox_ms : chromium_ms;
    auto ran = db.run(sql, {since, kMaxPages}, [&](const Row& r) {
        std::string url = r.text(0);
        if (!address_ok(url)) return;
        Page p;
        p.url = std::move(url);
        p.title = cut_title(r.text(1));
        p.visits = std::max<std::int64_t>(r.integer(2), 1);
        p.typed = std::max<std::int64_t>(r.integer(3), 0);
        p.last = convert(r.integer(4));
        p.first = r.type(5) == kSqliteNull ? p.last : std::min(convert(r.integer(5)), p.last);
        out.push_back(std::move(p));
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

std::expected<std::vector<Bookmark>, std::string> firefox_bookmarks(const Database& db) {
    std::vector<Bookmark> out;
    auto ran = db.run(queries::kFirefoxBookmarks, {}, [&](const Row& r) {
        std::string url = r.text(0);
        if (!address_ok(url)) return;
        out.push_back({std::move(url), cut_title(r.text(1)), split(r.text(3), '\x1f'), firefox_ms(r.integer(2))});
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

Json pages_json(const std::vector<Page>& pages) {
    Json out = Json::array();
    for (const auto& p : pages)
        out.push_back(Json{{"url", p.url}, {"title", p.title}, {"visits", p.visits}, {"typed", p.typed},
                           {"first", p.first}, {"last", p.last}});
    return out;
}

Json bookmarks_json(const std::vector<Bookmark>& bookmarks) {
    Json out = Json::array();
    for (const auto& b : bookmarks)
        out.push_back(Json{{"url", b.url}, {"title", b.title}, {"folder", b.folder}, {"added", b.added}});
    return out;
}

Json extensions_json(const std::vector<Extension>& extensions) {
    Json out = Json::array();
    for (const auto& x : extensions)
        out.push_back(Json{{"id", x.id}, {"name", x.name}, {"version", x.version},
                           {"manifest_version", x.manifest_version}, {"store", x.store}});
    return out;
}

}  // namespace

std::string profile_label(const Profile& p) {
    return p.name.empty() ? p.browser_name : p.browser_name + " (" + p.name + ")";
}

std::vector<std::string> known_kinds(const std::vector<std::string>& asked) {
    std::vector<std::string> out;
    for (const char* kind : {"history", "bookmarks", "search", "extensions"})
        if (wants(asked, kind)) out.push_back(kind);
    return out;
}

std::expected<Exported, std::string> export_profile(const Profile& profile, const std::vector<std::string>& asked,
                                                    const std::string& out_dir) {
    auto kinds = known_kinds(asked);
    auto work = WorkFolder::make();
    if (!work) return std::unexpected(work.error());
    const std::string name = profile_label(profile);
    const std::int64_t cutoff = history_cutoff_ms();
    Exported result;
    std::vector<Page> pages;
    std::vector<Bookmark> bookmarks;
    std::vector<Extension> extensions;

    if (profile.firefox && (wants(kinds, "history") || wants(kinds, "bookmarks"))) {
        auto db = snapshot_database(profile.dir, "places.sqlite", work->path());
        if (!db) {
            result.notes.push_back(name + ": history and bookmarks stay behind (" + db.error() + ")");
        } else {
            if (wants(kinds, "history")) {
                if (auto p = read_pages(*db, true, cutoff)) pages = std::move(*p);
                else result.notes.push_back(name + ": the history couldn't be read (" + p.error() + ")");
            }
            if (wants(kinds, "bookmarks")) {
                if (auto b = firefox_bookmarks(*db)) bookmarks = std::move(*b);
                else result.notes.push_back(name + ": the bookmarks couldn't be read (" + b.error() + ")");
            }
        }
    }
    if (!profile.firefox && wants(kinds, "history")) {
        auto db = snapshot_database(profile.dir, "History", work->path());
        if (!db) {
            result.notes.push_back(name + ": the history stays behind (" + db.error() + ")");
        } else if (auto p = read_pages(*db, false, cutoff)) {
            pages = std::move(*p);
        } else {
            result.notes.push_back(name + ": the history couldn't be read (" + p.error() + ")");
        }
    }
    if (!profile.firefox && wants(kinds, "bookmarks")) bookmarks = chromium_bookmarks(profile.dir);
    if (wants(kinds, "search")) result.search = profile.firefox ? firefox_search(profile.dir) : chromium_search(profile.dir);
    if (!profile.firefox && wants(kinds, "extensions")) extensions = chromium_extensions(profile.dir);

    if (auto made = os::create_directories(out_dir); !made)
        return std::unexpected("Setup couldn't write to the Shared drive (" + made.error() + ")");
    std::set<std::string> hosts;
    for (const auto& p : pages)
        if (auto h = site_host(p.url)) hosts.insert(*h);
    for (const auto& b : bookmarks)
        if (auto h = site_host(b.url)) hosts.insert(*h);
    // Icons are optional: a failure costs only them.
    result.icons = export_icons(profile.dir, profile.firefox, hosts, work->path(), out_dir).value_or(0);

    result.pages = pages.size();
    result.bookmarks = bookmarks.size();
    result.extensions = extensions.size();
    Json record = {{"version", 1},
                   {"browser", profile.browser},
                   {"name", profile.browser_name},
                   {"profile", profile.name},
                   {"kinds", kinds},
                   {"exported", utc_text(os::unix_time())},
                   {"pages", pages_json(pages)},
                   {"bookmarks", bookmarks_json(bookmarks)},
                   {"search", or_null(result.search)},
                   {"extensions", extensions_json(extensions)},
                   {"icons", result.icons}};
    if (auto w = os::write_file_atomic(os::join_path(out_dir, "browser.json"), dump_compact(record)); !w)
        return std::unexpected("Setup couldn't write to the Shared drive (" + w.error() + ")");
    return result;
}

}  // namespace uxa
