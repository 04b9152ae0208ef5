// What both halves share about held folders: the folders a process keeps, and
// removing a tree through them.
#include <memory>
#include <mutex>
#include <vector>

#include "os/held_folder.h"

namespace uxa::os {

namespace {

struct Kept {
    std::string key;
    std::unique_ptr<HeldFolder> folder;
};

std::mutex g_lock;
// Never shrinks: a pointer handed out by held_child stays good.
std::vector<Kept>& kept() {
    static std::vector<Kept> folders;
    return folders;
}

std::string_view without_trailing(std::string_view p) {
    while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
    return p;
}

}  // namespace

void keep_held(HeldFolder folder) {
    std::lock_guard guard(g_lock);
    std::string key = held_key(without_trailing(folder.path()));
    kept().push_back({std::move(key), std::make_unique<HeldFolder>(std::move(folder))});
}

std::optional<HeldChild> held_child(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut + 1 >= path.size()) return std::nullopt;
    std::string_view parent = without_trailing(path.substr(0, cut + 1));
    std::string_view name = path.substr(cut + 1);
    if (name == "." || name == "..") return std::nullopt;
    std::lock_guard guard(g_lock);
    if (kept().empty()) return std::nullopt;
    std::string key = held_key(parent);
    for (const auto& k : kept())
        if (k.key == key) return HeldChild{k.folder.get(), std::string(name)};
    return std::nullopt;
}

std::expected<void, std::string> remove_tree(const HeldFolder& parent, std::string_view name) {
    {
        auto folder = parent.open_folder(name);
        // A file, a link or nothing: removed as itself.
        if (!folder) return parent.remove(name);
        std::vector<std::string> folders, others;
        bool listed = folder->list([&](const DirEntry& e) {
            bool real_folder = (e.attributes & kAttrDirectory) && !(e.attributes & kAttrReparsePoint);
            (real_folder ? folders : others).emplace_back(e.name);
        });
        if (!listed) return std::unexpected(folder->path() + ": the folder couldn't be listed.");
        for (const auto& f : folders)
            if (auto r = remove_tree(*folder, f); !r) return r;
        for (const auto& o : others)
            if (auto r = folder->remove(o); !r) return r;
    }
    // Let go of the emptied folder first: it is held without delete sharing.
    return parent.remove(name);
}

std::expected<void, std::string> remove_tree_at(std::string_view path) {
    std::string parent = parent_path(path);
    std::string_view name = path.substr(std::min(path.size(), parent.size() + 1));
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.remove_suffix(1);
    if (name.empty() || parent.empty()) return std::unexpected(std::string(path) + " is no folder Setup may remove.");
    auto held = HeldFolder::open(parent);
    if (!held) {
        // Nothing there is nothing to remove.
        if (!directory_exists(parent) && !file_exists(parent)) return {};
        return std::unexpected(held.error());
    }
    return remove_tree(*held, name);
}

}  // namespace uxa::os
