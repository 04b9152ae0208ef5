// Copying one of the person's folders: the survey's walk, links and
// reparse points left out, online-only files left where they are (never
// downloaded), every other file copied with the system's file copy.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace uxa {

struct CopyTally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t online_only = 0;
    std::uint64_t unreadable = 0;
};

struct CopyHooks {
    // Asked before every file: true stops the copy.
    std::function<bool()> cancelled;
    // After every file copied: its size and its path relative to the folder.
    std::function<void(std::uint64_t size, std::string_view rel)> copied;
};

// Copies what lies in from into to (which must exist). A file that can't be
// copied is counted as unreadable; nothing when the copy was cancelled.
std::optional<CopyTally> copy_folder(std::string_view from, std::string_view to, const CopyHooks& hooks);

}  // namespace uxa
