#include "survey/tree_walk.h"

#include <vector>

#include "os/files.h"
#include "util/text.h"

namespace uxa {

bool folder_clutter(std::string_view name) {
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
    struct Pending {
        std::string path, rel;
    };
    std::vector<Pending> stack{{std::string(top), ""}};
    bool go = true;
    while (go && !stack.empty()) {
        Pending dir = std::move(stack.back());
        stack.pop_back();
        if (visit.enter && !visit.enter(dir.path, dir.rel)) return false;
        os::list_directory(dir.path, [&](const os::DirEntry& e) {
            if (!go || folder_clutter(e.name) || e.attributes == os::kAttrInvalid) return;
            if ((e.attributes & os::kAttrReparsePoint) && (e.reparse_tag & os::kReparseNameSurrogate)) return;
            if (online_only(e)) {
                if (visit.online) visit.online(e);
                return;
            }
            if (e.attributes & os::kAttrDirectory) {
                std::string child = os::join_path(dir.path, e.name);
                if (visit.folder && !visit.folder(child, e)) return;
                stack.push_back({std::move(child), dir.rel.empty() ? std::string(e.name) : dir.rel + "\\" + std::string(e.name)});
                return;
            }
            if (visit.file && !visit.file(dir.rel, e)) go = false;
        });
    }
    return go;
}

}  // namespace uxa
