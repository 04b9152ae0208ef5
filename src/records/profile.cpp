/*
 * Reads and writes browser profile records and the BrowserPlan that groups them, using the same
 * key for each field in both directions. BrowserPlan holds a list of Profile records plus a list
 * of kind strings, and it builds its JSON by calling Profile::write on each profile in order.
 */
#include "records/profile.h"

namespace uxa {

Profile Profile::read(const Fields& f) {
    Profile p;
    p.id = f.get<std::string>("id");
    p.browser = f.get<std::string>("browser");
    p.browser_name = f.get<std::string>("browser_name");
    p.name = f.get<std::string>("name");
    p.dir = f.get<std::string>("dir");
    p.firefox = f.get<bool>("firefox");
    p.default_browser = f.get<bool>("default_browser");
    p.main = f.get<bool>("main");
    p.active = f.get<std::int64_t>("active");
    p.counted = f.get<bool>("counted");
    p.pages = f.get<std::uint64_t>("pages");
    p.bookmarks = f.get<std::uint64_t>("bookmarks");
    p.extensions = f.get<std::uint64_t>("extensions");
    // search is the only optional field, and write turns an absent value into null.
    p.search = f.opt<std::string>("search");
    p.estimate = f.get<std::uint64_t>("estimate");
    return p;
}

Json Profile::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["browser"] = browser;
    j["browser_name"] = browser_name;
    j["name"] = name;
    j["dir"] = dir;
    j["firefox"] = firefox;
    j["default_browser"] = default_browser;
    j["main"] = main;
    j["active"] = active;
    j["counted"] = counted;
    j["pages"] = pages;
    j["bookmarks"] = bookmarks;
    j["extensions"] = extensions;
    j["search"] = search ? Json(*search) : Json(nullptr);
    j["estimate"] = estimate;
    return j;
}

BrowserPlan BrowserPlan::read(const Fields& f) {
    // The brace list fills the members in declaration order, profiles then kinds, so reordering
    // BrowserPlan's members would put the wrong key into each.
    return {f.get<std::vector<Profile>>("profiles"), f.get<std::vector<std::string>>("kinds")};
}

Json BrowserPlan::write() const {
    Json j = Json::object();
    // The profiles are written in vector order, and an empty vector still gives the key an empty
    // array.
    Json list = Json::array();
    for (const auto& p : profiles) list.push_back(p.write());
    j["profiles"] = std::move(list);
    j["kinds"] = kinds;
    return j;
}

}  // namespace uxa
