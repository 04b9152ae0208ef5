// Exporting one profile: everything read from private copies, written as
// browser.json and the icons into the profile's own output folder.
#include <optional>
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

// A linear search, which is enough for the four known kinds.
bool wants(const std::vector<std::string>& kinds, std::string_view kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// browser.json, written as it is read: each page and bookmark goes out as its
// row comes, so memory stays the same whatever the profile's size. Written
// under a temporary name and put in place by a rename.
class RecordOut {
public:
    // The record is built in browser.json.tmp and only becomes browser.json in finish, so a
    // half-written record never carries the final name.
    static std::expected<RecordOut, std::string> open(const std::string& out_dir) {
        RecordOut r;
        r.tmp_ = os::join_path(out_dir, "browser.json.tmp");
        r.path_ = os::join_path(out_dir, "browser.json");
        if (auto made = os::create_empty(r.tmp_); !made) return std::unexpected(made.error());
        auto file = os::AppendFile::open(r.tmp_);
        if (!file) return std::unexpected(file.error());
        r.file_ = std::move(*file);
        return r;
    }
    // Text collects in buf_ and goes to the file once the buffer reaches kFlushAt (65536) bytes.
    // For example, 65530 buffered bytes plus a 10-byte piece are written out together as 65540.
    void put(std::string_view text) {
        buf_ += text;
        if (buf_.size() >= kFlushAt) flush();
    }
    // Opens an array member. The leading comma assumes the object already has members (the head
    // written in export_profile). The caller closes the array with put("]").
    void list(std::string_view key) {
        put(",\"");
        put(key);
        put("\":[");
        first_ = true;
    }
    // Every element except the first gets a comma in front.
    void element(const Json& value) {
        if (!first_) put(",");
        first_ = false;
        put(dump_compact(value));
    }
    // One history row, written straight out: the pages are most of the record.
    void page(std::string_view url, std::string_view title, std::int64_t visits, std::int64_t typed,
              std::int64_t first, std::int64_t last) {
        // Appends to buf_ directly without a size check; the closing put("}") at the end runs that
        // check, so a row is never split across flushes by this method.
        if (!first_) buf_ += ',';
        first_ = false;
        buf_ += "{\"url\":";
        append_json_string(buf_, url);
        buf_ += ",\"title\":";
        append_json_string(buf_, title);
        // The four numbers go out unquoted, as JSON integers.
        for (auto [key, n] : {std::pair{",\"visits\":", visits}, {",\"typed\":", typed}, {",\"first\":", first},
                              {",\"last\":", last}}) {
            buf_ += key;
            buf_ += std::to_string(n);
        }
        put("}");
    }
    std::expected<void, std::string> finish() {
        // Writes whatever is still buffered; ok_ is false if this or any earlier append failed.
        flush();
        if (!ok_) return std::unexpected(std::string("the record couldn't be written"));
        // The rename reaches the disk at once; the bytes it puts in place must be there first.
        auto on_disk = file_.flush();
        // Replacing file_ releases the temporary file before rename_over moves it over
        // browser.json.
        file_ = os::AppendFile();
        if (!on_disk) return std::unexpected("the record couldn't be written: " + on_disk.error());
        return os::rename_over(tmp_, path_);
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    void flush() {
        // Once an append fails, ok_ stays false; the && keeps earlier failures even when later
        // appends succeed.
        if (!buf_.empty()) ok_ = file_.append(buf_) && ok_;
        buf_.clear();
    }
    os::AppendFile file_;
    std::string tmp_, path_, buf_;
    bool first_ = true, ok_ = true;
};

// Streams the history's rows into the record; the number written.
std::expected<std::uint64_t, std::string> write_pages(const Database& db, bool firefox, std::int64_t cutoff,
                                                      RecordOut& out, std::set<std::string>& hosts) {
    std::string sql = firefox ? std::string(queries::kFirefoxPages) + queries::kFirefoxHistoryWhere + queries::kNewestFirst
                              : std::string(queries::kChromiumPages) + queries::kChromiumHistoryWhere +
                                    queries::kChromiumNewestFirst;
    // cutoff is in milliseconds; times 1000 gives microseconds, and Chromium also adds
    // kChromiumEpochUs. For Firefox, a cutoff of 1000 ms becomes 1,000,000.
    std::int64_t since = firefox ? cutoff * 1000 : cutoff * 1000 + kChromiumEpochUs;
    auto convert = firefox ? firefox_ms : chromium_ms;
    std::uint64_t written = 0;
    // Rows come in the query's order and are capped by kMaxPages.
    auto ran = db.run(sql, {since, kMaxPages}, [&](const Row& r) {
        std::string url = r.text(0);
        // Rows with an address that address_ok rejects are neither written nor counted.
        if (!address_ok(url)) return;
        std::int64_t last = convert(r.integer(4));
        // A null first visit takes the last visit's time, and first is clamped so it is never
        // later than last.
        std::int64_t first = r.type(5) == kSqliteNull ? last : std::min(convert(r.integer(5)), last);
        // The hosts collected here decide later which sites get icons.
        if (auto h = site_host(url)) hosts.insert(*h);
        // Visits are raised to at least 1 and typed counts to at least 0.
        out.page(url, cut_title(r.text(1)), std::max<std::int64_t>(r.integer(2), 1),
                 std::max<std::int64_t>(r.integer(3), 0), first, last);
        ++written;
    });
    if (!ran) return std::unexpected(ran.error());
    return written;
}

void write_bookmark(const Bookmark& b, RecordOut& out, std::set<std::string>& hosts) {
    if (auto h = site_host(b.url)) hosts.insert(*h);
    out.element(Json{{"url", b.url}, {"title", b.title}, {"folder", b.folder}, {"added", b.added}});
}

std::expected<std::uint64_t, std::string> write_firefox_bookmarks(const Database& db, RecordOut& out,
                                                                  std::set<std::string>& hosts) {
    std::uint64_t written = 0;
    auto ran = read_firefox_bookmarks(db, [&](Bookmark&& b) {
        write_bookmark(b, out, hosts);
        ++written;
    });
    if (!ran) return std::unexpected(ran.error());
    return written;
}

Json extensions_json(const std::vector<Extension>& extensions) {
    Json out = Json::array();
    for (const auto& x : extensions)
        out.push_back(Json{{"id", x.id}, {"name", x.name}, {"version", x.version},
                           {"manifest_version", x.manifest_version}, {"store", x.store}});
    return out;
}

}  // namespace

// For example, "Firefox (work)", or just "Firefox" when the profile has no name.
std::string profile_label(const Profile& p) {
    return p.name.empty() ? p.browser_name : p.browser_name + " (" + p.name + ")";
}

// The result uses this fixed order, whatever the order asked, and drops unknown kinds and
// duplicates. For example, {"search","history","history","x"} becomes {"history","search"}.
std::vector<std::string> known_kinds(const std::vector<std::string>& asked) {
    std::vector<std::string> out;
    for (const char* kind : {"history", "bookmarks", "search", "extensions"})
        if (wants(asked, kind)) out.push_back(kind);
    return out;
}

std::expected<Exported, std::string> export_profile(const Profile& profile, const std::vector<std::string>& asked,
                                                    const std::string& out_dir) {
    auto kinds = known_kinds(asked);
    // The work folder holds the private database copies that are read in place of the live files.
    auto work = WorkFolder::make();
    if (!work) return std::unexpected(work.error());
    const std::string name = profile_label(profile);
    const std::int64_t cutoff = history_cutoff_ms();
    const bool history = wants(kinds, "history"), marks = wants(kinds, "bookmarks");
    Exported result;
    // Only failures writing the output end the profile with an error; read failures become notes
    // and the export carries on.
    auto shared_failed = [](const std::string& e) { return std::unexpected("Setup couldn't write to the Shared drive (" + e + ")"); };
    if (auto made = os::create_directories(out_dir); !made) return shared_failed(made.error());
    auto out = RecordOut::open(out_dir);
    if (!out) return shared_failed(out.error());
    Json head = {{"version", 1},       {"browser", profile.browser}, {"name", profile.browser_name},
                 {"profile", profile.name}, {"kinds", kinds},        {"exported", utc_text(os::unix_time())}};
    std::string head_text = dump_compact(head);
    head_text.pop_back();  // the object goes on
    out->put(head_text);
    std::set<std::string> hosts;

    // Firefox keeps history and bookmarks in one database, read from one copy.
    std::optional<Database> places;
    // A single snapshot of places.sqlite serves both history and bookmarks.
    if (profile.firefox && (history || marks)) {
        auto db = snapshot_database(profile.dir, "places.sqlite", work->path());
        if (db) places = std::move(*db);
        else result.notes.push_back(name + ": history and bookmarks stay behind (" + db.error() + ")");
    }
    // The pages and bookmarks arrays are always written, empty when not wanted or unreadable, so
    // the record always has the same keys.
    out->list("pages");
    if (history && profile.firefox && places) {
        if (auto n = write_pages(*places, true, cutoff, *out, hosts)) result.pages = *n;
        else result.notes.push_back(name + ": the history couldn't be read (" + n.error() + ")");
    }
    if (history && !profile.firefox) {
        auto db = snapshot_database(profile.dir, "History", work->path());
        if (!db) {
            result.notes.push_back(name + ": the history stays behind (" + db.error() + ")");
        } else if (auto n = write_pages(*db, false, cutoff, *out, hosts)) {
            result.pages = *n;
        } else {
            result.notes.push_back(name + ": the history couldn't be read (" + n.error() + ")");
        }
    }
    out->put("]");
    out->list("bookmarks");
    if (marks && profile.firefox && places) {
        if (auto n = write_firefox_bookmarks(*places, *out, hosts)) result.bookmarks = *n;
        else result.notes.push_back(name + ": the bookmarks couldn't be read (" + n.error() + ")");
    }
    // The Chromium bookmark reader returns a plain list with no error path, so its size is the
    // count.
    if (marks && !profile.firefox) {
        auto bookmarks = chromium_bookmarks(profile.dir);
        for (const auto& b : bookmarks) write_bookmark(b, *out, hosts);
        result.bookmarks = bookmarks.size();
    }
    out->put("]");
    // The places copy is released before the icon database is read.
    places.reset();
    if (wants(kinds, "search")) result.search = profile.firefox ? firefox_search(profile.dir) : chromium_search(profile.dir);
    std::vector<Extension> extensions;
    // Only Chromium profiles list extensions; Firefox always records 0 and an empty array.
    if (!profile.firefox && wants(kinds, "extensions")) extensions = chromium_extensions(profile.dir);
    result.extensions = extensions.size();
    // Icons are optional: a failure costs only them.
    result.icons = export_icons(profile.dir, profile.firefox, hosts, work->path(), out_dir).value_or(0);
    out->put(",\"search\":" + dump_compact(or_null(result.search)));
    out->put(",\"extensions\":" + dump_compact(extensions_json(extensions)));
    out->put(",\"icons\":" + std::to_string(result.icons) + "}");
    // If the record can't be finished, the counts are dropped and the whole profile is reported as
    // failed.
    if (auto w = out->finish(); !w) return shared_failed(w.error());
    return result;
}

}  // namespace uxa
