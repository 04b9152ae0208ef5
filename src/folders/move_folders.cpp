// Windows' known-folder manager moves each shared folder onto the Shared
// drive; counting before and after tells what arrived.
#include <set>
#include <utility>
#include <vector>

#include "folders/folder_move.h"
#include "folders/folder_mover.h"
#include "folders/test_switches.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "os/known_folders.h"
#include "os/names.h"
#include "survey/folders.h"
#include "util/text.h"

namespace uxa {

namespace {

struct Known {
    const char* id;
    os::KnownFolder folder;
};
constexpr Known kKnown[] = {{"documents", os::KnownFolder::documents}, {"desktop", os::KnownFolder::desktop},
                            {"pictures", os::KnownFolder::pictures},   {"music", os::KnownFolder::music},
                            {"videos", os::KnownFolder::videos},       {"downloads", os::KnownFolder::downloads}};

std::vector<std::string> components(std::string_view path) {
    std::string p(path);
    replace_all(p, "/", "\\");
    std::vector<std::string> out;
    for (auto& part : split(p, '\\'))
        if (!part.empty()) out.push_back(std::move(part));
    return out;
}

std::optional<std::string> path_of(std::string_view guid) { return os::known_folder_path(guid); }

// One request, handled whole: a Moved record or the sentence why it stayed.
void move_one(const MoveRequest& r, const std::string& guid, std::string_view root, const MoveProgress& progress,
              Outcome& out) {
    auto source = path_of(guid);
    if (!source) {
        out.stayed.emplace_back(r.id, "Windows didn't say where it is.");
        return;
    }
    if (progress) progress(MoveReport::moving, r.name);
    FolderCount before = count_folder(*source);
    auto parts = components(*source);
    std::string leaf = parts.empty() ? r.name : repair_utf8(parts.back());
    std::string target = os::join_path(root, leaf);
    auto redirected = os::redirect_known_folder(guid, target, kRedirectFlags);
    auto now = path_of(guid);
    if (!redirected) {
        if (!now || !same_path(*now, target)) {
            out.stayed.emplace_back(r.id, redirected.error());
            return;
        }
        FolderCount after = count_folder(target);
        out.moved.push_back({r.id, *source, target, after.files, after.bytes});
        if (progress) progress(MoveReport::note, r.name + " moved with a problem: " + redirected.error());
        return;
    }
    if (!now) {
        out.stayed.emplace_back(r.id, "Windows didn't say where it is.");
        return;
    }
    if (!same_path(*now, target)) {
        out.stayed.emplace_back(r.id, "Windows kept it at " + *now + ".");
        return;
    }
    FolderCount after = count_folder(target);
    if (after.files >= before.files && after.bytes >= before.bytes) {
        out.moved.push_back({r.id, *source, target, before.files, before.bytes});
        return;
    }
    out.moved.push_back({r.id, *source, target, after.files, after.bytes});
    std::uint64_t left = after.files >= before.files ? 0 : before.files - after.files;
    if (progress)
        progress(MoveReport::note, r.name + " moved, but " + std::to_string(left) + " of its files stayed in " + *source);
}

// The names in a folder, as Windows compares them.
std::set<std::string> names_in(std::string_view folder) {
    std::set<std::string> out;
    (void)os::list_directory(folder, [&](const os::DirEntry& e) { out.insert(os::name_key(e.name)); });
    return out;
}

}  // namespace

std::string numbered_name(std::string_view name, bool folder, int n) {
    auto dot = name.find_last_of('.');
    if (folder || dot == std::string_view::npos || dot == 0) dot = name.size();
    const std::string number = " (" + std::to_string(n) + ")";
    std::string plain = std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
    if (utf8_to_utf16(plain).size() <= os::kMaxNameUnits) return plain;
    // Too long for Windows: the stem gives way, whole characters at a time; an
    // extension that leaves no room for one is cut as part of the stem.
    std::u16string stem = utf8_to_utf16(name.substr(0, dot)), ext = utf8_to_utf16(name.substr(dot));
    if (ext.size() + number.size() >= os::kMaxNameUnits) {
        stem += ext;
        ext.clear();
    }
    stem.resize(os::kMaxNameUnits - number.size() - ext.size());
    if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
    return utf16_to_utf8(stem) + number + utf16_to_utf8(ext);
}

std::expected<void, std::string> make_way_back(std::string_view shared, std::string_view old) {
    std::set<std::string> there = names_in(old);
    if (there.empty()) return {};
    std::set<std::string> here = names_in(shared);
    std::vector<std::pair<std::string, bool>> clashing;
    (void)os::list_directory(shared, [&](const os::DirEntry& e) {
        if (there.contains(os::name_key(e.name)))
            clashing.emplace_back(std::string(e.name), (e.attributes & os::kAttrDirectory) && !(e.attributes & os::kAttrReparsePoint));
    });
    for (const auto& [name, folder] : clashing) {
        bool made = false;
        for (int n = 2; n < 10000 && !made; ++n) {
            std::string fresh = numbered_name(name, folder, n);
            std::string key = os::name_key(fresh);
            if (there.contains(key) || here.contains(key)) continue;
            auto renamed = os::rename_new(os::join_path(shared, name), os::join_path(shared, fresh));
            if (!renamed) return std::unexpected(name + " couldn't be renamed to " + fresh + ": " + renamed.error());
            here.insert(key);
            made = true;
        }
        if (!made) return std::unexpected(name + " has no free name left beside it.");
    }
    return {};
}

namespace {

// Empty folders under the old place: what an interrupted move back (and a
// power cut that kept its folders but lost its files) left there. Removed,
// so that what comes back keeps its own names.
void prune_empty_folders(const std::string& dir) {
    std::vector<std::string> folders;
    (void)os::list_directory(dir, [&](const os::DirEntry& e) {
        if ((e.attributes & os::kAttrDirectory) && !(e.attributes & os::kAttrReparsePoint)) folders.emplace_back(e.name);
    });
    for (const auto& name : folders) {
        std::string sub = os::join_path(dir, name);
        prune_empty_folders(sub);
        (void)os::remove_empty_directory(sub);  // one with files in it stays
    }
}

}  // namespace

std::optional<std::string> known_folder_id(std::string_view id) {
    for (const auto& k : kKnown)
        if (id == k.id) return std::string(os::known_folder_guid(k.folder));
    return std::nullopt;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

Outcome move_known_folders(const std::vector<MoveRequest>& folders, std::string_view root, bool test,
                           const MoveProgress& progress) {
    Outcome out;
    if (test) {
        if (auto registered = register_test_folder(); !registered) {
            for (const auto& r : folders) out.stayed.emplace_back(r.id, registered.error());
            return out;
        }
    }
    for (const auto& r : folders) {
        auto guid = test ? std::optional<std::string>(kTestFolderGuid) : known_folder_id(r.id);
        if (!guid) {
            out.stayed.emplace_back(r.id, "Setup doesn't know this folder.");
            continue;
        }
        move_one(r, *guid, root, progress, out);
    }
    return out;
}

MoveBackFailures move_folders_back(const std::vector<Moved>& moved, bool test, const MoveProgress& progress) {
    MoveBackFailures failed;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const Moved& m = *it;
        auto guid = test ? std::optional<std::string>(kTestFolderGuid) : known_folder_id(m.id);
        if (!guid) continue;
        auto now = path_of(*guid);
        // Never switched (a move that died half-way): what reached Shared goes back.
        if (now && same_path(*now, m.from)) {
            if (!carry_back(m.to, m.from)) failed.emplace_back(m, "Some of its files couldn't go back from " + m.to + ".");
            continue;
        }
        // Put somewhere else since (by the person or Windows): it stays there.
        if (!now || !same_path(*now, m.to)) continue;
        if (progress) progress(MoveReport::moving, m.id);
        // Windows wants the old place gone or empty; a folder with files in it
        // stays, and what comes back takes a free name beside them.
        // An interrupted move back's empty folders go first, so what comes back
        // keeps its own names. A clash it can't clear stops this folder: handed
        // back anyway, Windows could lay the returning entry over one of the same name.
        if (os::directory_exists(m.from)) prune_empty_folders(m.from);
        if (os::directory_exists(m.from) && !os::remove_empty_directory(m.from))
            if (auto way = make_way_back(m.to, m.from); !way) {
                failed.emplace_back(m, way.error());
                continue;
            }
        auto back = os::redirect_known_folder(*guid, m.from, kRedirectFlags);
        if (back) continue;
        auto after = path_of(*guid);
        if (after && same_path(*after, m.from)) continue;
        failed.emplace_back(m, back.error());
    }
    if (test && failed.empty()) forget_test_folder();
    return failed;
}

}  // namespace uxa
