// One small and one large site icon per site, the PNG bytes as the browser
// stored them.
#include <map>
#include <set>

#include "browsers/icons.h"
#include "browsers/queries.h"
#include "browsers/rules.h"
#include "browsers/snapshot.h"
#include "os/files.h"

namespace uxa {

namespace {

constexpr std::size_t kMaxSites = 5000;
constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);

}  // namespace

// A host already stored is replaced only by a strictly higher rank. A new host is taken only while
// fewer than kMaxSites hosts hold this size. The folder is created with the first icon of its
// size.
bool IconPicker::keep(bool large, const std::string& host, std::int64_t rank, std::string_view data) {
    auto& ranks = large ? large_ : small_;
    auto it = ranks.find(host);
    if (it == ranks.end() ? ranks.size() >= kMaxSites : rank <= it->second) return true;
    std::string dir = os::join_path(out_dir_, "icons");
    if (large) dir = os::join_path(dir, "big");
    if (ranks.empty())
        if (auto made = os::create_directories(dir); !made) {
            error_ = made.error();
            return false;
        }
    if (auto w = os::write_file_atomic(os::join_path(dir, host + ".png"), data); !w) {
        error_ = w.error();
        return false;
    }
    ranks[host] = rank;
    return true;
}

bool IconPicker::offer(std::string_view page_url, std::int64_t width, std::string_view data) {
    if (!error_.empty()) return false;
    auto host = site_host(page_url);
    // Icons of sites not exported, and data that doesn't start with the PNG signature, are skipped
    // without error.
    if (!host || !hosts_.contains(*host) || !data.starts_with(kPng)) return true;
    if (width >= 1 && width <= 64 && small_ok_ && !keep(false, *host, width, data)) return false;
    // Large icons rank by width up to 179. From 180 up they rank as 10000 - width, so 180 gives
    // 9820 and beats both 179 and 512 (9488): sizes nearest 180 win.
    if (width >= 96 && width <= 1024 && !keep(true, *host, width <= 179 ? width : 10000 - width, data)) return false;
    return true;
}

// The count is the number of hosts with a small icon plus the number with a large one.
std::expected<std::uint64_t, std::string> IconPicker::result() const {
    if (!error_.empty()) return std::unexpected(error_);
    return small_.size() + large_.size();
}

std::expected<std::uint64_t, std::string> export_icons(const std::string& profile_dir, bool firefox,
                                                       const std::set<std::string>& hosts, const std::string& work,
                                                       const std::string& out_dir) {
    // With no hosts, the icon database is not copied or read.
    if (hosts.empty()) return 0;
    auto db = snapshot_database(profile_dir, firefox ? "favicons.sqlite" : "Favicons", work);
    if (!db) return std::unexpected(db.error());
    IconPicker picker(hosts, out_dir);
    auto ran = firefox ? db->run(queries::kFirefoxIcons, {},
                                 [&](const Row& r) { picker.offer(r.text(0), r.integer(1), r.blob(2)); })
                       : db->run(queries::kChromiumIcons, {}, [&](const Row& r) {
                             // Only Chromium's favicons (type 1) are small icons; touch icons can be large.
                             picker.small_ok(r.integer(1) == 1);
                             picker.offer(r.text(0), r.integer(2), r.blob(3));
                         });
    if (!ran) return std::unexpected(ran.error());
    return picker.result();
}

}  // namespace uxa
