/*
 * Exports every given browser profile into its own numbered folder under the shared root, and
 * gathers what came out. export_browsers walks the profiles in order and hands each one to
 * export_profile. It turns each success into a Browser entry and appends that export's notes. It
 * turns each failure into a note and moves on. Browser::read and Browser::write convert one entry
 * from and to its JSON fields. ExportAnswer::write lists the entries together with all notes.
 */
#include "browsers/export.h"
#include "os/files.h"

namespace uxa {

// Every field is fetched with get except search, which uses opt, so search is the only field here
// that may be absent.
Browser Browser::read(const Fields& f) {
    Browser b;
    b.id = f.get<std::string>("id");
    b.name = f.get<std::string>("name");
    b.profile = f.get<std::string>("profile");
    b.path = f.get<std::string>("path");
    b.kinds = f.get<std::vector<std::string>>("kinds");
    b.pages = f.get<std::uint64_t>("pages");
    b.bookmarks = f.get<std::uint64_t>("bookmarks");
    b.icons = f.get<std::uint64_t>("icons");
    b.extensions = f.get<std::uint64_t>("extensions");
    b.search = f.opt<std::string>("search");
    return b;
}

Json Browser::write() const {
    return Json{{"id", id},
                {"name", name},
                {"profile", profile},
                {"path", path},
                {"kinds", kinds},
                {"pages", pages},
                {"bookmarks", bookmarks},
                {"icons", icons},
                {"extensions", extensions},
                {"search", or_null(search)}};
}

Json ExportAnswer::write() const {
    Json list = Json::array();
    for (const auto& b : exported) list.push_back(b.write());
    return Json{{"exported", list}, {"notes", notes}};
}

ExportAnswer export_browsers(const std::vector<Profile>& profiles, const std::vector<std::string>& asked,
                             const std::string& shared_root, const ExportProgress& progress) {
    ExportAnswer answer;
    auto kinds = known_kinds(asked);
    // When none of the asked kinds is known, nothing is exported: the answer has no entries and no
    // notes.
    if (kinds.empty()) return answer;
    // Profile i goes into base/(i+1), so the third profile's folder is .uxa-setup/browsers/3. The
    // entry at 57 records the same path relative to the shared root, with forward slashes.
    std::string base = os::join_path(os::join_path(shared_root, ".uxa-setup"), "browsers");
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        std::string label = profile_label(p);
        std::string n = std::to_string(i + 1);
        if (progress) progress("Reading " + label);
        auto done = export_profile(p, kinds, os::join_path(base, n));
        // A failed profile still uses up its number, so every folder number stays equal to the
        // profile's position in the list.
        if (!done) {
            answer.notes.push_back(label + " stays in Windows (" + done.error() + ")");
            continue;
        }
        answer.exported.push_back({p.browser, p.browser_name, p.name, ".uxa-setup/browsers/" + n, kinds, done->pages,
                                   done->bookmarks, done->icons, done->extensions, done->search});
        answer.notes.insert(answer.notes.end(), done->notes.begin(), done->notes.end());
    }
    return answer;
}

}  // namespace uxa
