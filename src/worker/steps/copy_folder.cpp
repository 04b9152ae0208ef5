/*
 * Walks the source tree once and mirrors it into the destination. Each folder the walk enters gets
 * a FolderCopy that pairs the listed folder with its copy. Subfolders are made through that
 * handle, and files are copied through it and tallied. Reparse points are neither entered nor
 * copied, and online-only entries are only counted. The enter, folder and file callbacks share
 * `here`, `here_rel` and `unmade`, so each entry is handled against the folder entered last.
 */
#include "worker/steps/copy_folder.h"

#include <optional>
#include <set>

#include "os/files.h"
#include "os/folder_copy.h"
#include "survey/tree_walk.h"

namespace uxa {

std::optional<CopyTally> copy_folder(std::string_view from, std::string_view to, const CopyHooks& hooks) {
    CopyTally t;
    std::optional<os::FolderCopy> here;  // the folder being listed and its copy
    std::string rel_path, here_rel;
    // Folders whose copy couldn't be made: still walked, so that every file
    // in them counts as unreadable, but their place on Shared is never opened.
    std::set<std::string> unmade;
    TreeVisitor visit;
    visit.enter = [&](const os::HeldFolder& dir, std::string_view rel) {
        // Reset first, so that a folder whose copy can't be opened keeps no handle from the
        // previous folder; its files then count as unreadable.
        here.reset();
        here_rel.assign(rel);
        if (unmade.contains(here_rel)) return true;
        if (auto opened = os::FolderCopy::open(dir, rel.empty() ? std::string(to) : os::join_path(to, rel)))
            here = std::move(*opened);
        return true;
    };
    visit.folder = [&](std::string_view, const os::DirEntry& e) {
        if (e.attributes & os::kAttrReparsePoint) return false;
        if (here && here->make_folder(e.name)) return true;
        unmade.insert(here_rel.empty() ? std::string(e.name) : here_rel + "\\" + std::string(e.name));
        return true;
    };
    visit.file = [&](std::string_view rel_dir, const os::DirEntry& e) {
        if (e.attributes & os::kAttrReparsePoint) return true;
        // Returning false here stops the walk; walk_tree's failure then makes the result nullopt
        // rather than a partial tally.
        if (hooks.cancelled && hooks.cancelled()) return false;
        if (!here || !here->copy(e.name)) {
            ++t.unreadable;
            return true;
        }
        ++t.files;
        t.bytes += e.size;
        if (hooks.copied) {
            rel_path.assign(rel_dir);
            if (!rel_path.empty()) rel_path += '\\';
            rel_path += e.name;
            hooks.copied(e.size, rel_path);
        }
        return true;
    };
    visit.online = [&](const os::DirEntry&) { ++t.online_only; };
    if (!walk_tree(from, visit)) return std::nullopt;
    return t;
}

}  // namespace uxa
