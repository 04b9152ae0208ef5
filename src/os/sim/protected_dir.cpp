// pc.json's "protected_folders" gives the owner and access list of folders an
// elevated run set, or that another account made (a test plants those):
//   {"C:\\ProgramData\\Uxa": {"owner": "Administrators", "access": ["Administrators", "SYSTEM"]},
//    "S:\\.uxa-setup": {"owner": "Administrators", "access": ["Administrators", "SYSTEM"],
//                       "read": ["S-1-5-21-...-1001"]}}
// ("read" or "change": what the signed-in person, pc.json's user.sid, may do).
// A folder there that is not listed was made by someone else. A host symbolic
// link is a link (a junction when it leads to a folder).
#include "os/protected_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/env.h"
#include "os/files.h"
#include "os/person.h"
#include "os/sim/pc.h"

namespace uxa::os {

namespace {

const Json kOurs = {{"owner", "Administrators"}, {"access", {"Administrators", "SYSTEM"}}};

std::expected<Json, std::string> wanted(PersonMay person) {
    Json want = kOurs;
    if (person == PersonMay::nothing) return want;
    auto sid = person_sid();
    if (!sid) return std::unexpected(std::string("Windows didn't say who is signed in."));
    want[person == PersonMay::read ? "read" : "change"] = {*sid};
    return want;
}

// A real folder (no link) with exactly the owner and access list Setup gives it.
bool is_ours(const Json& pc, const std::string& path, const Json& want) {
    struct stat st;
    if (::lstat(sim::host_path(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const Json& folders = pc.contains("protected_folders") ? pc["protected_folders"] : Json();
    return folders.is_object() && folders.contains(path) && folders[path] == want;
}

bool entry_exists(const std::string& path) {
    struct stat st;
    return ::lstat(sim::host_path(path).c_str(), &st) == 0;
}

// What someone else left there is renamed, a link as a link, never emptied;
// its recorded owner and access list go with it.
std::expected<void, std::string> move_aside(const std::string& path) {
    std::string to = aside_name(path);
    if (::rename(sim::host_path(path).c_str(), sim::host_path(to).c_str()) != 0)
        return std::unexpected(path + " was made by someone else and can't be moved aside.");
    return sim::update_pc([&](Json& p) -> std::expected<void, std::string> {
        Json& folders = p["protected_folders"];
        if (!folders.is_object()) return {};
        Json moved = Json::object();
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string& key = it.key();
            if (key == path || key.starts_with(path + "\\")) {
                moved[to + key.substr(path.size())] = it.value();
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        folders.update(moved);
        return {};
    });
}

}  // namespace

std::expected<void, std::string> make_owned_folder(std::string_view folder, PersonMay person) {
    std::string path(folder);
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(pc.error());
    auto want = wanted(person);
    if (!want) return std::unexpected(want.error());
    if (is_ours(*pc, path, *want)) return {};
    if (entry_exists(path))
        if (auto aside = move_aside(path); !aside) return aside;
    if (auto parent = create_directories(parent_path(path)); !parent) return parent;
    // faults.fail["create <folder name>"]: the drive refuses the folder, as a
    // write-protected or failing one would.
    if (auto f = sim::fault(*pc, "create " + sim::leaf_name(path))) return std::unexpected(path + ": " + *f);
    if (::mkdir(sim::host_path(path).c_str(), 0755) != 0) return std::unexpected(path + ": " + std::strerror(errno));
    return sim::update_pc([&](Json& p) -> std::expected<void, std::string> {
        p["protected_folders"][path] = *want;
        return {};
    });
}

std::optional<std::string> trusted_state_dir() {
    auto root = env("ProgramData");
    auto pc = sim::load_pc();
    if (!root || !pc) return std::nullopt;
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (!is_ours(*pc, dir, kOurs)) return std::nullopt;
    }
    return dir;
}

std::expected<std::string, std::string> protected_state_dir() {
    auto root = env("ProgramData");
    if (!root) return std::unexpected(std::string("Windows didn't say where its ProgramData folder is."));
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (auto r = make_owned_folder(dir, PersonMay::nothing); !r) return std::unexpected(r.error());
    }
    return dir;
}

}  // namespace uxa::os
