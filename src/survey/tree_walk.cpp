/*
 * Walks a folder tree depth-first with an explicit stack, opening each subfolder through its
 * parent's held handle. Each listed entry goes through the folder_clutter, link and online_only
 * filters. Folders are pushed onto the stack, files reach visit.file, and online-only entries
 * reach visit.online. The walk ends when the stack empties, when enter refuses, or when file
 * returns false.
 */
#include "survey/tree_walk.h"

#include <memory>
#include <vector>

#include "os/files.h"
#include "os/held_folder.h"
#include "util/text.h"

namespace uxa {

bool folder_clutter(std::string_view name) {
    // Names starting with "~$" match at any length. Other names are compared only at 9 or 11
    // characters.
    if (name.size() > 1 && name[0] == '~' && name[1] == '$') return true;
    switch (name.size()) {
        case 9: return iequals_ascii(name, "thumbs.db") || iequals_ascii(name, ".ds_store");
        case 11: return iequals_ascii(name, "desktop.ini");
        default: return false;
    }
}

bool online_only(const os::DirEntry& e) {
    return e.attributes & (os::kAttrOffline | os::kAttrRecallOnOpen | os::kAttrRecallOnDataAccess);
}

bool walk_tree(std::string_view top, const TreeVisitor& visit) {
    // Each folder is opened relative to its parent's handle, never by its path
    // again: a folder swapped for a link after it was listed is not walked into.
    struct Pending {
        // parent is null only for the top entry, which uses held_top instead of being opened.
        std::shared_ptr<const os::HeldFolder> parent;
        std::string name, rel;
    };
    auto first = os::HeldFolder::open(top);
    // A top that can't be opened yields true: nothing is walked, but the walk was not stopped.
    if (!first) return true;
    std::vector<Pending> stack{{nullptr, "", ""}};
    auto held_top = std::make_shared<const os::HeldFolder>(std::move(*first));
    bool go = true;
    while (go && !stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        std::shared_ptr<const os::HeldFolder> dir = held_top;
        if (next.parent) {
            auto opened = next.parent->open_folder(next.name);
            if (!opened) continue;
            dir = std::make_shared<const os::HeldFolder>(std::move(*opened));
        }
        // Drops this entry's share of the parent handle, so a parent closes once all its children
        // are opened.
        next.parent.reset();
        if (visit.enter && !visit.enter(*dir, next.rel)) return false;
        dir->list([&](const os::DirEntry& e) {
            if (!go || folder_clutter(e.name) || e.attributes == os::kAttrInvalid) return;
            if ((e.attributes & os::kAttrReparsePoint) && (e.reparse_tag & os::kReparseNameSurrogate)) return;
            // Tested before the directory bit, so an online-only folder is reported, not walked.
            if (online_only(e)) {
                if (visit.online) visit.online(e);
                return;
            }
            if (e.attributes & os::kAttrDirectory) {
                if (visit.folder && !visit.folder(os::join_path(dir->path(), e.name), e)) return;
                // rel grows as "a", then "a\b". The stack is LIFO, so the last subfolder listed is
                // walked first.
                stack.push_back({dir, std::string(e.name), next.rel.empty() ? std::string(e.name) : next.rel + "\\" + std::string(e.name)});
                return;
            }
            if (visit.file && !visit.file(next.rel, e)) go = false;
        });
    }
    return go;
}

}  // namespace uxa
