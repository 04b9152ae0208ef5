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

void keep(std::map<std::string, IconChoice>& set, const std::string& host, std::int64_t rank, std::string_view data) {
    auto it = set.find(host);
    if (it == set.end()) {
        if (set.size() < kMaxSites) set.emplace(host, IconChoice{rank, std::string(data)});
    } else if (rank > it->second.rank) {
        it->second = {rank, std::string(data)};
    }
}

}  // namespace

void IconPicker::offer(std::string_view page_url, std::int64_t width, std::string_view data) {
    auto host = site_host(page_url);
    if (!host || !hosts_.contains(*host) || !data.starts_with(kPng)) return;
    if (width >= 1 && width <= 64 && small_ok_) keep(small_, *host, width, data);
    if (width >= 96 && width <= 1024) keep(large_, *host, width <= 179 ? width : 10000 - width, data);
}

std::expected<std::uint64_t, std::string> IconPicker::write(const std::string& out_dir) const {
    std::uint64_t written = 0;
    std::string small_dir = os::join_path(out_dir, "icons"), big_dir = os::join_path(small_dir, "big");
    for (const auto& [dir, set] : {std::pair{small_dir, &small_}, std::pair{big_dir, &large_}}) {
        if (set->empty()) continue;
        if (auto made = os::create_directories(dir); !made) return std::unexpected(made.error());
        for (const auto& [host, best] : *set) {
            if (auto w = os::write_file_atomic(os::join_path(dir, host + ".png"), best.data); !w)
                return std::unexpected(w.error());
            ++written;
        }
    }
    return written;
}

std::expected<std::uint64_t, std::string> export_icons(const std::string& profile_dir, bool firefox,
                                                       const std::set<std::string>& hosts, const std::string& work,
                                                       const std::string& out_dir) {
    if (hosts.empty()) return 0;
    auto db = snapshot_database(profile_dir, firefox ? "favicons.sqlite" : "Favicons", work);
    if (!db) return std::unexpected(db.error());
    IconPicker picker(hosts);
    auto ran = firefox ? db->run(queries::kFirefoxIcons, {},
                                 [&](const Row& r) { picker.offer(r.text(0), r.integer(1), r.blob(2)); })
                       : db->run(queries::kChromiumIcons, {}, [&](const Row& r) {
                             // Only Chromium's favicons (type 1) are small icons; touch icons can be large.
                             picker.small_ok(r.integer(1) == 1);
                             picker.offer(r.text(0), r.integer(2), r.blob(3));
                         });
    if (!ran) return std::unexpected(ran.error());
    return picker.write(out_dir);
}

}  // namespace uxa
