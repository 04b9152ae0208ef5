// A move that died half-way leaves some of a folder's files on Shared while
// Windows still shows the folder at its old place: they are carried back.
#include <set>
#include <string>
#include <vector>

#include "folders/folder_move.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "os/folder_copy.h"
#include "os/held_folder.h"
#include "os/names.h"
#include "util/text.h"

namespace uxa {

namespace {

struct Entry {
    std::string name;
    bool folder = false;
};

std::vector<Entry> entries_of(std::string_view dir) {
    std::vector<Entry> out;
    (void)os::list_directory(dir, [&](const os::DirEntry& e) {
        // A link is left where it is, never followed.
        if (e.attributes != os::kAttrInvalid && !(e.attributes & os::kAttrReparsePoint))
            out.push_back({std::string(e.name), (e.attributes & os::kAttrDirectory) != 0});
    });
    return out;
}

// Carries what lies in from (on Shared) into to; false when something stayed.
bool carry(const std::string& from, const std::string& to) {
    if (!os::create_directories(to)) return false;
    auto held = os::HeldFolder::open(from);
    if (!held) return false;
    auto copier = os::FolderCopy::open(*held, to);
    if (!copier) return false;
    std::set<std::string> taken;
    (void)os::list_directory(to, [&](const os::DirEntry& e) { taken.insert(os::name_key(e.name)); });
    bool all = true;
    for (const auto& e : entries_of(from)) {
        if (e.folder) {
            all = carry(os::join_path(from, e.name), os::join_path(to, e.name)) && all;
            continue;
        }
        // A name taken there is never overwritten: the file takes the next free number.
        std::string name = e.name;
        for (int n = 2; taken.contains(os::name_key(name)) && n < 10000; ++n) {
            std::string fresh = numbered_name(e.name, false, n);
            if (taken.contains(os::name_key(fresh))) continue;
            if (!os::rename_new(os::join_path(from, e.name), os::join_path(from, fresh))) break;
            name = fresh;
        }
        if (taken.contains(os::name_key(name)) || !copier->copy(name)) {
            all = false;
            continue;
        }
        taken.insert(os::name_key(name));
        // The copy reaches the disk before its original goes: a power cut between the two must not lose both.
        if (!os::flush_file(os::join_path(to, name))) {
            all = false;
            continue;
        }
        all = os::delete_file(os::join_path(from, name)).has_value() && all;
    }
    return all && os::remove_empty_directory(from).has_value();
}

}  // namespace

bool carry_back(std::string_view shared, std::string_view old) {
    if (!os::directory_exists(shared)) return true;
    return carry(std::string(shared), std::string(old));
}

}  // namespace uxa
