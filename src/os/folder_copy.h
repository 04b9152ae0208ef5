// Copying files from one folder into another with the system's own file copy.
// Each folder is resolved once, so a copy of many files costs a few calls per
// file and nothing that grows with the folder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace uxa::os {

class HeldFolder;

class FolderCopy {
public:
    FolderCopy() = default;
    FolderCopy(FolderCopy&& other) noexcept;
    FolderCopy& operator=(FolderCopy&& other) noexcept;
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;
    ~FolderCopy();

    // Both folders must exist; from is held (held_folder.h) while the copy lives.
    static std::expected<FolderCopy, std::string> open(const HeldFolder& from, std::string_view to);
    // from\name to to\name. The file is opened relative to the held folder,
    // itself: a link or a second name of another file is refused. A name to
    // holds already, in any letter case, is never replaced: the copy fails (a
    // file the person made stays theirs).
    [[nodiscard]] std::expected<void, std::string> copy(std::string_view name);
    // to\name; a folder already there is fine.
    [[nodiscard]] std::expected<void, std::string> make_folder(std::string_view name);

private:
    void close();
    std::string from_, to_;
    std::intptr_t from_handle_ = -1, to_handle_ = -1;
};

}  // namespace uxa::os
