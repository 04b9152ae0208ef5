// The --test-browsers report: every profile on the PC found, counted and
// exported into numbered folders under the given folder.
#include "browsers/discovery.h"
#include "browsers/export.h"
#include "browsers/test_browsers.h"
#include "os/drives.h"
#include "os/files.h"

namespace uxa {

// Returns one compact JSON line listing, per profile, its count and what its export produced.
std::string test_browsers(const std::string& folder, bool keep) {
    // Every kind of data is requested for every profile.
    const std::vector<std::string> all = {"history", "bookmarks", "search", "extensions"};
    Json list = Json::array();
    int n = 0;
    for (auto& p : find_profiles()) {
        count_profile(p);
        // Folders are numbered 1, 2, ... in the order find_profiles returns the profiles.
        std::string out = os::join_path(folder, std::to_string(++n));
        // The counts are recorded before the export runs.
        Json entry = {{"id", p.id}, {"counted", p.write()}};
        auto done = export_profile(p, all, out);
        if (done) {
            entry.update(Json{{"pages", done->pages},
                              {"bookmarks", done->bookmarks},
                              {"icons", done->icons},
                              {"extensions", done->extensions},
                              {"search", or_null(done->search)},
                              {"notes", done->notes}});
        } else {
            // A failed export still gives the same keys, with zeros and the reason as its only
            // note, so every entry has one shape.
            entry.update(Json{{"pages", 0}, {"bookmarks", 0}, {"icons", 0}, {"extensions", 0}, {"search", nullptr},
                              {"notes", Json::array({profile_label(p) + " stays in Windows (" + done.error() + ")"})}});
        }
        // Unless keep is set, each export folder is deleted once summarised.
        if (!keep) (void)os::delete_tree(out);
        list.push_back(std::move(entry));
    }
    return dump_compact(Json{{"profiles", list}}) + "\n";
}

}  // namespace uxa
