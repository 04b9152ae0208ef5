// Listing the person's known folders (or, in test mode, the one test folder).
#include "os/env.h"
#include "os/files.h"
#include "os/known_folders.h"
#include "survey/folders.h"
#include "survey/test_folder_home.h"
#include "util/text.h"

namespace uxa {

namespace {

// One row per known folder: the id and display name copied into Folder, and the folder kind asked
// of the system. list_folders keeps this table's order.
struct Known {
    const char* id;
    const char* name;
    os::KnownFolder folder;
};
constexpr Known kKnown[] = {
    {"documents", "Documents", os::KnownFolder::documents}, {"desktop", "Desktop", os::KnownFolder::desktop},
    {"pictures", "Pictures", os::KnownFolder::pictures},    {"music", "Music", os::KnownFolder::music},
    {"videos", "Videos", os::KnownFolder::videos},          {"downloads", "Downloads", os::KnownFolder::downloads},
};

// Splits on both "\" and "/" and drops empty parts, so "C:\Users\\Ana\" and "C:/Users/Ana" give
// the same three components.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::string p(path);
    replace_all(p, "/", "\\");
    for (auto& part : split(p, '\\'))
        if (!part.empty()) out.push_back(std::move(part));
    return out;
}

// "C:\Users\Ana\OneDrive\Documents" lies inside "C:\Users\Ana\OneDrive"; "...\OneDriveX" does not.
bool inside(std::string_view path, std::string_view base) {
    auto p = components(path), b = components(base);
    // An empty base contains nothing, and a path equal to base counts as inside.
    if (b.empty() || b.size() > p.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!iequals_ascii(p[i], b[i])) return false;
    return true;
}

std::vector<Folder> test_folders() {
    auto path = test_folder_home();
    // Without a test home, test mode lists no folders at all.
    if (!path) return {};
    if (!os::directory_exists(*path)) seed_test_folder(*path);
    Folder f;
    f.id = "music";
    f.name = "Music (test)";
    f.path = *path;
    f.shareable = true;
    return {f};
}

}  // namespace

std::vector<Folder> list_folders(bool test) {
    if (test) return test_folders();
    auto onedrive = os::env("OneDrive");
    std::vector<Folder> out;
    for (const auto& k : kKnown) {
        auto path = os::known_folder_path(k.folder);
        // Known folders the system can't name, or that aren't directories, are left out rather
        // than listed empty.
        if (!path || !os::directory_exists(*path)) continue;
        Folder f;
        f.id = k.id;
        f.name = k.name;
        f.path = *path;
        f.in_onedrive = onedrive && inside(*path, *onedrive);
        // Only drive-letter paths outside OneDrive are shareable: "D:\Music" qualifies, while
        // "\\server\music" fails on its second character.
        f.shareable = path->size() >= 2 && (*path)[1] == ':' && !f.in_onedrive;
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace uxa
