// A folder the person's account can change, as an elevated run works in it:
// held open (never by its path again), with every child opened, listed,
// renamed and removed relative to that handle, and no link followed: a link
// met where a file or folder should be is refused, or removed as itself.
// Between a look and an act nothing can be swapped in, since there is no
// second look by path.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/dir_list.h"
#include "os/files.h"

namespace uxa::os {

class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // The folder at path, reached through no link at any level. Windows keeps
    // it (and every folder above it) from being renamed or removed meanwhile.
    static std::expected<HeldFolder, std::string> open(std::string_view path);
    // A child folder, itself no link.
    std::expected<HeldFolder, std::string> open_folder(std::string_view name) const;
    // Makes the child folder (one already there is fine when it is a real folder).
    std::expected<HeldFolder, std::string> make_folder(std::string_view name) const;
    // The children, with their own attributes, as list_directory gives them.
    bool list(const std::function<void(const DirEntry&)>& each) const;

    // A child file read whole, at most limit bytes; a link is refused.
    std::expected<std::string, std::string> read(std::string_view name, std::uint64_t limit) const;
    // Writes tmp new, flushes it, and renames it over name (a link there is replaced, as itself).
    std::expected<void, std::string> write(std::string_view name, std::string_view bytes, std::string_view tmp) const;
    // A file of its own (made when missing): a link or a second name of another file is refused.
    std::expected<AppendFile, std::string> append(std::string_view name) const;
    std::expected<void, std::string> create_empty(std::string_view name) const;
    // Renames a child over another name, the entry itself.
    std::expected<void, std::string> rename(std::string_view from, std::string_view to) const;
    // Removes a child as itself (a folder only when empty); a missing one is no error.
    std::expected<void, std::string> remove(std::string_view name) const;
    // A plain file child's size; nothing for a folder, a link or a missing one.
    std::optional<std::uint64_t> file_size(std::string_view name) const;

    // For messages and for copies that name the place.
    const std::string& path() const { return path_; }
    std::intptr_t handle() const { return handle_; }

private:
    HeldFolder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    std::intptr_t handle_ = -1;
};

// Empties and removes the child folder, each entry as itself: a link inside is
// removed, never followed. A missing child is no error.
std::expected<void, std::string> remove_tree(const HeldFolder& parent, std::string_view name);
// The same for a folder named by its path: its parent is held first (both
// halves' delete_tree).
std::expected<void, std::string> remove_tree_at(std::string_view path);

// The process keeps the held folder until it ends; from then on the file
// functions of files.h act on that folder's direct children through it.
void keep_held(HeldFolder folder);
// The kept folder a path lies directly in, and the child's name.
struct HeldChild {
    const HeldFolder* folder;
    std::string name;
};
std::optional<HeldChild> held_child(std::string_view path);
// What names one folder, whatever the spelling of its path (each half's own).
std::string held_key(std::string_view folder_path);

}  // namespace uxa::os
