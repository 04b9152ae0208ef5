// Measuring one folder: a depth-first walk with its own stack, reading each
// entry's attributes and size from the listing; no file is opened.
#include "os/dir_list.h"
#include "os/files.h"
#include "survey/folders.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::uint64_t kCluster = 4096;

// Windows' and macOS's folder clutter, and Office lock files ("~$report.docx").
bool clutter(std::string_view name) {
    if (name.size() > 1 && name[0] == '~' && name[1] == '$') return true;
    switch (name.size()) {
        case 9: return iequals_ascii(name, "thumbs.db") || iequals_ascii(name, ".ds_store");
        case 11: return iequals_ascii(name, "desktop.ini");
        default: return false;
    }
}

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t clusters(std::uint64_t size) {
    if (size == 0) return kCluster;
    std::uint64_t n = size / kCluster + (size % kCluster ? 1 : 0);
    return n > UINT64_MAX / kCluster ? UINT64_MAX : n * kCluster;
}

std::string path_key(std::string_view path) {
    std::string p = to_lower_ascii(path);
    replace_all(p, "/", "\\");
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
}

}  // namespace

std::set<std::string> left_out_paths(const std::vector<Folder>& folders, const Folder& own) {
    std::set<std::string> out;
    for (const auto& f : folders)
        if (path_key(f.path) != path_key(own.path)) out.insert(f.path);
    return out;
}

void measure_folder(Folder& folder, const std::set<std::string>& left_out, const std::atomic<bool>& stop) {
    std::set<std::string> skip;
    for (const auto& p : left_out) skip.insert(path_key(p));
    std::uint64_t files = 0, bytes = 0, occupied = 0, entries = 0, online_only = 0;
    std::vector<std::string> stack{folder.path};
    while (!stack.empty()) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::string dir = std::move(stack.back());
        stack.pop_back();
        os::list_directory(dir, [&](const os::DirEntry& e) {
            if (clutter(e.name) || e.attributes == os::kAttrInvalid) return;
            if ((e.attributes & os::kAttrReparsePoint) && (e.reparse_tag & os::kReparseNameSurrogate)) return;
            if (e.attributes & (os::kAttrOffline | os::kAttrRecallOnOpen | os::kAttrRecallOnDataAccess)) {
                ++online_only;
                return;
            }
            if (e.attributes & os::kAttrDirectory) {
                std::string child = os::join_path(dir, e.name);
                if (!skip.empty() && skip.count(path_key(child))) return;
                ++entries;
                stack.push_back(std::move(child));
                return;
            }
            ++files;
            ++entries;
            bytes = add(bytes, e.size);
            occupied = add(occupied, clusters(e.size));
        });
    }
    folder.files = files;
    folder.bytes = bytes;
    folder.occupied = occupied;
    folder.entries = entries;
    folder.online_only = online_only;
    folder.done = true;
}

}  // namespace uxa
