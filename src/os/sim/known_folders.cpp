// Known folders of the simulated PC: pc.json "known_folders" maps the
// FOLDERID name (Documents, Desktop, ...) to the folder's Windows path; a
// missing entry is the profile's folder of that name, a null one fails.
#include "os/known_folders.h"

#include "os/sim/pc.h"

namespace uxa::os {

namespace {

const char* folder_name(KnownFolder f) {
    switch (f) {
        case KnownFolder::documents: return "Documents";
        case KnownFolder::desktop: return "Desktop";
        case KnownFolder::pictures: return "Pictures";
        case KnownFolder::music: return "Music";
        case KnownFolder::videos: return "Videos";
        case KnownFolder::downloads: return "Downloads";
    }
    return "";
}

}  // namespace

std::optional<std::string> known_folder_path(KnownFolder folder) {
    auto pc = sim::load_pc();
    if (!pc || sim::fault(*pc, "SHGetKnownFolderPath")) return std::nullopt;
    std::string name = folder_name(folder);
    const Json& map = (*pc)["known_folders"];
    if (map.is_object() && map.contains(name)) {
        const Json& v = map[name];
        if (!v.is_string() || v.get<std::string>().empty()) return std::nullopt;
        return v.get<std::string>();
    }
    const Json& envs = (*pc)["environment"];
    if (!envs.is_object() || !envs.contains("USERPROFILE") || !envs["USERPROFILE"].is_string()) return std::nullopt;
    return envs["USERPROFILE"].get<std::string>() + "\\" + name;
}

}  // namespace uxa::os
