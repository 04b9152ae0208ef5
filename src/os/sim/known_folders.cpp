// Known folders of the simulated PC.
//   "known_folders": {"Documents": "C:\\Users\\Ana\\Documents", ...}: a folder's
//     path by its FOLDERID name; a missing entry is USERPROFILE\Name, null fails.
//   "known_folders_registered": {"{GUID}": {"name", "parent", "relative"}}: folders
//     registered with the manager; their path is the parent's joined with
//     relative until a redirect records one under "known_folders".
//   "faults.redirect": {"Name": {"error", "code", "switched", "left", "kept_at", "no_path"}}:
//     a redirect of that folder fails with error (switching all the same when
//     switched), leaves its first `left` files behind, ends at kept_at instead
//     of the target, or leaves the folder without a path.
// A redirect moves the files on the simulated drives (the target keeps the
// source folder's permission bits) and then records the new path in one change.
#include "os/known_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::os {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLocalAppData = "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";
constexpr const char* kExplorerKeys[] = {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
constexpr std::uint32_t kCopyContents = 0x200, kDeleteSourceContents = 0x400;
constexpr std::uint32_t kNotFound = 0x80070002, kElementNotFound = 0x80070490, kFail = 0x80004005,
                        kAlreadyExists = 0x800700B7;

const Json* member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(std::string(key));
    return it == j.end() ? nullptr : &*it;
}

const Json* registered(const Json& pc, std::string_view guid) {
    const Json* all = member(pc, "known_folders_registered");
    if (!all) return nullptr;
    for (auto it = all->begin(); it != all->end(); ++it)
        if (iequals_ascii(it.key(), guid) && it->is_object()) return &*it;
    return nullptr;
}

// The FOLDERID name under which pc.json keeps the folder.
std::optional<std::string> folder_name(const Json& pc, std::string_view guid) {
    for (auto f : {KnownFolder::documents, KnownFolder::desktop, KnownFolder::pictures, KnownFolder::music,
                   KnownFolder::videos, KnownFolder::downloads}) {
        if (!iequals_ascii(known_folder_guid(f), guid)) continue;
        static const char* names[] = {"Documents", "Desktop", "Pictures", "Music", "Videos", "Downloads"};
        return names[static_cast<int>(f)];
    }
    const Json* def = registered(pc, guid);
    if (def && member(*def, "name") && (*def)["name"].is_string()) return (*def)["name"].get<std::string>();
    return std::nullopt;
}

std::optional<std::string> env_value(const Json& pc, const char* name) {
    const Json* envs = member(pc, "environment");
    const Json* v = envs ? member(*envs, name) : nullptr;
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::string> path_of(const Json& pc, std::string_view guid, int depth = 0) {
    if (depth > 8 || sim::fault(pc, "SHGetKnownFolderPath")) return std::nullopt;
    if (iequals_ascii(guid, kLocalAppData)) return env_value(pc, "LOCALAPPDATA");
    auto name = folder_name(pc, guid);
    if (!name) return std::nullopt;
    const Json* map = member(pc, "known_folders");
    if (const Json* v = map ? member(*map, *name) : nullptr) {
        if (!v->is_string() || v->get<std::string>().empty()) return std::nullopt;
        return v->get<std::string>();
    }
    if (const Json* def = registered(pc, guid)) {
        const Json* parent = member(*def, "parent");
        const Json* relative = member(*def, "relative");
        if (!parent || !parent->is_string() || !relative || !relative->is_string()) return std::nullopt;
        auto base = path_of(pc, parent->get<std::string>(), depth + 1);
        if (!base) return std::nullopt;
        return *base + "\\" + relative->get<std::string>();
    }
    auto profile = env_value(pc, "USERPROFILE");
    if (!profile) return std::nullopt;
    return *profile + "\\" + *name;
}

struct RedirectFault {
    std::optional<std::string> error;
    std::uint32_t code = kFail;
    bool switched = false, no_path = false;
    std::uint64_t left = 0;
    std::optional<std::string> kept_at;
};

RedirectFault redirect_fault(const Json& pc, const std::string& name) {
    RedirectFault r;
    const Json* faults = member(pc, "faults");
    const Json* all = faults ? member(*faults, "redirect") : nullptr;
    const Json* f = all ? member(*all, name) : nullptr;
    if (!f || !f->is_object()) return r;
    if (const Json* v = member(*f, "error"); v && v->is_string()) r.error = v->get<std::string>();
    if (const Json* v = member(*f, "code"); v && v->is_number_unsigned()) r.code = v->get<std::uint32_t>();
    if (const Json* v = member(*f, "switched"); v && v->is_boolean()) r.switched = v->get<bool>();
    if (const Json* v = member(*f, "no_path"); v && v->is_boolean()) r.no_path = v->get<bool>();
    if (const Json* v = member(*f, "left"); v && v->is_number_unsigned()) r.left = v->get<std::uint64_t>();
    if (const Json* v = member(*f, "kept_at"); v && v->is_string()) r.kept_at = v->get<std::string>();
    return r;
}

// Where an entry of the source lands below the target (a Windows path): a
// name the target holds in another letter case is that entry, as on Windows.
fs::path landing(const std::string& target, const fs::path& rel) {
    std::string windows = target;
    for (const auto& part : rel) windows += "\\" + part.string();
    return sim::host_path(windows);
}

// Moves (or copies) what lies in from into to, leaving the first `left` files
// (in name order) where they are; emptied subfolders go when the source's
// contents are deleted, the source folder itself stays.
void carry_contents(const fs::path& from, const std::string& to, std::uint32_t flags, std::uint64_t left) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    std::vector<fs::path> folders;
    for (const auto& p : entries) {
        fs::path dest = landing(to, p.lexically_relative(from));
        auto status = fs::symlink_status(p, ec);
        if (fs::is_directory(status)) {
            fs::create_directories(dest, ec);
            folders.push_back(p);
            continue;
        }
        if (left > 0) {
            --left;
            continue;
        }
        fs::create_directories(dest.parent_path(), ec);
        // The manager's moves and copies stay in the cache; a cut keeps or loses each move whole.
        if (flags & kDeleteSourceContents) {
            sim::cached_move(p.string(), dest.string());
            fs::rename(p, dest, ec);
        } else {
            sim::cached_write(dest.string());
            fs::copy(p, dest, fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
        }
        sim::file_point("moved", dest.string());
    }
    if (flags & kDeleteSourceContents)
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, ec);  // only empty ones go
}

// Whether carrying from into to would meet an entry of the same relative name
// that isn't a folder on both sides. Windows' documentation doesn't say what
// the manager does then, so the simulated one assumes the worst and refuses.
bool clashes(const fs::path& from, const std::string& to) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        auto there = fs::symlink_status(landing(to, it->path().lexically_relative(from)), ec);
        if (!fs::exists(there)) continue;
        if (!(fs::is_directory(there) && fs::is_directory(it->symlink_status()))) return true;
    }
    return false;
}

void move_files(const std::string& source, const std::string& target, std::uint32_t flags, std::uint64_t left) {
    fs::path from = sim::host_path(source), to = sim::host_path(target);
    std::error_code ec;
    fs::create_directories(to, ec);
    struct stat st;
    if (::stat(from.c_str(), &st) == 0) ::chmod(to.c_str(), st.st_mode & 07777);
    if ((flags & kCopyContents) && fs::is_directory(from, ec) && !fs::equivalent(from, to, ec))
        carry_contents(from, target, flags, left);
}

void set_registry(Json& pc, const std::string& guid, const std::string& path) {
    Json& reg = pc["registry"];
    if (!reg.is_object()) reg = Json::object();
    reg[kExplorerKeys[0]][guid] = Json{{"expand", path}};
    reg[kExplorerKeys[1]][guid] = path;
}

}  // namespace

std::optional<std::string> known_folder_path(std::string_view guid) {
    auto pc = sim::load_pc();
    if (!pc) return std::nullopt;
    return path_of(*pc, guid);
}

std::expected<void, std::string> redirect_known_folder(std::string_view guid, std::string_view target,
                                                       std::uint32_t flags) {
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(folder_manager_unavailable(pc.error()));
    if (auto f = sim::fault(*pc, "KnownFolderManager")) return std::unexpected(folder_manager_unavailable(*f));
    auto name = folder_name(*pc, guid);
    if (!name) return std::unexpected(redirect_error("Element not found.", kElementNotFound));
    auto source = path_of(*pc, guid);
    if (!source) return std::unexpected(redirect_error("The system cannot find the file specified.", kNotFound));
    RedirectFault f = redirect_fault(*pc, *name);
    if ((flags & kCopyContents) && !f.error) {
        std::error_code ec;
        std::string landing_at = f.kept_at.value_or(std::string(target));
        fs::path from = sim::host_path(*source), to = sim::host_path(landing_at);
        if (fs::is_directory(from, ec) && !fs::equivalent(from, to, ec) && clashes(from, landing_at))
            return std::unexpected(redirect_error("Cannot create a file when that file already exists.", kAlreadyExists));
    }
    if (!f.error || f.switched) {
        std::string now = f.kept_at.value_or(std::string(target));
        move_files(*source, now, flags, f.left);
        bool ours = registered(*pc, guid) != nullptr;
        auto saved = sim::update_pc([&](Json& machine) -> std::expected<void, std::string> {
            machine["known_folders"][*name] = f.no_path ? Json() : Json(now);
            if (ours) set_registry(machine, std::string(guid), now);
            return {};
        });
        if (!saved) return std::unexpected(redirect_error(saved.error(), kFail));
    }
    if (f.error) return std::unexpected(redirect_error(*f.error, f.code));
    return {};
}

std::expected<void, std::string> register_known_folder(std::string_view guid, const FolderDefinition& definition) {
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(folder_manager_unavailable(pc.error()));
    if (auto f = sim::fault(*pc, "KnownFolderManager")) return std::unexpected(folder_manager_unavailable(*f));
    if (auto f = sim::fault(*pc, "RegisterFolder")) return std::unexpected(redirect_error(*f, kFail));
    auto saved = sim::update_pc([&](Json& machine) -> std::expected<void, std::string> {
        machine["known_folders_registered"][std::string(guid)] =
            Json{{"name", definition.name}, {"parent", definition.parent}, {"relative", definition.relative_path}};
        if (machine["known_folders"].is_object()) machine["known_folders"].erase(definition.name);
        return {};
    });
    if (!saved) return std::unexpected(redirect_error(saved.error(), kFail));
    return {};
}

void unregister_known_folder(std::string_view guid) {
    auto pc = sim::load_pc();
    if (!pc || sim::fault(*pc, "KnownFolderManager") || !registered(*pc, guid)) return;
    auto name = folder_name(*pc, guid);
    (void)sim::update_pc([&](Json& machine) -> std::expected<void, std::string> {
        Json& all = machine["known_folders_registered"];
        for (auto it = all.begin(); it != all.end(); ++it)
            if (iequals_ascii(it.key(), guid)) {
                all.erase(it);
                break;
            }
        if (name && machine["known_folders"].is_object()) machine["known_folders"].erase(*name);
        return {};
    });
}

}  // namespace uxa::os
