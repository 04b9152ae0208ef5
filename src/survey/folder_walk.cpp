// Measuring one folder, and counting one for the folder move, with the one walk.
#include "os/dir_list.h"
#include "os/files.h"
#include "survey/folders.h"
#include "survey/tree_walk.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::uint64_t kCluster = 4096;

// Saturating sum: a total that would pass UINT64_MAX stays at UINT64_MAX instead of wrapping.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Rounds a size up to whole 4096-byte clusters, in bytes, and an empty file still takes one: 0
// gives 4096, 5000 gives 8192.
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
    // Entries with the measured folder's own key are not skipped, so a duplicate listing of it
    // can't hide it from itself.
    for (const auto& f : folders)
        if (path_key(f.path) != path_key(own.path)) out.insert(f.path);
    return out;
}

void measure_folder(Folder& folder, const std::set<std::string>& left_out, const std::atomic<bool>& stop) {
    std::set<std::string> skip;
    for (const auto& p : left_out) skip.insert(path_key(p));
    std::uint64_t files = 0, bytes = 0, occupied = 0, entries = 0, online = 0;
    TreeVisitor visit;
    visit.enter = [&](const os::HeldFolder&, std::string_view) { return !stop.load(std::memory_order_relaxed); };
    visit.folder = [&](std::string_view path, const os::DirEntry&) {
        // A skipped folder is neither counted nor walked into, so a known folder nested inside
        // another is measured once.
        if (!skip.empty() && skip.count(path_key(path))) return false;
        ++entries;
        return true;
    };
    visit.file = [&](std::string_view, const os::DirEntry& e) {
        ++files;
        ++entries;
        bytes = add(bytes, e.size);
        occupied = add(occupied, clusters(e.size));
        return true;
    };
    visit.online = [&](const os::DirEntry&) { ++online; };
    // On a stop, walk_tree returns false and the folder keeps its old figures and done. A top that
    // can't be opened returns true and records zeros.
    if (!walk_tree(folder.path, visit)) return;
    folder.files = files;
    folder.bytes = bytes;
    folder.occupied = occupied;
    folder.entries = entries;
    folder.online_only = online;
    folder.done = true;
}

FolderCount count_folder(std::string_view path) {
    FolderCount c;
    TreeVisitor visit;
    visit.file = [&](std::string_view, const os::DirEntry& e) {
        ++c.files;
        c.bytes = add(c.bytes, e.size);
        return true;
    };
    walk_tree(path, visit);
    return c;
}

}  // namespace uxa
