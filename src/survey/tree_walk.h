// The one walk over a person's folder, shared by the folder survey, the move's
// counts and the copy: depth-first with its own stack, each folder held and
// entered through its parent's handle (held_folder.h), entries read from the
// listing (nothing opened), leaving out folder clutter ("desktop.ini",
// "thumbs.db", ".ds_store", "~$" lock files), entries whose attributes can't be
// read and links (name-surrogate reparse points); files that live only online
// are reported apart and never walked into.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "os/dir_list.h"
#include "os/held_folder.h"

namespace uxa {

bool folder_clutter(std::string_view name);
bool online_only(const os::DirEntry& e);

struct TreeVisitor {
    // Before a folder's entries are listed (rel is "" for the top); false stops the walk.
    std::function<bool(const os::HeldFolder& dir, std::string_view rel)> enter;
    // A folder met in a listing: true walks into it.
    std::function<bool(std::string_view path, const os::DirEntry& e)> folder;
    // A file; false stops the walk.
    std::function<bool(std::string_view rel_dir, const os::DirEntry& e)> file;
    std::function<void(const os::DirEntry& e)> online;
};

// False when the walk was stopped.
bool walk_tree(std::string_view top, const TreeVisitor& visit);

}  // namespace uxa
