// The person's known folders: where Windows keeps them now (redirected
// folders included), and the known-folder manager that redirects them and
// registers folders of our own. Folders are named by their ids in braces with
// upper-case hexadecimal digits ("{FDD39AD0-238F-46AF-ADB4-6C85480369C7}").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

enum class KnownFolder { documents, desktop, pictures, music, videos, downloads };

std::string_view known_folder_guid(KnownFolder folder);

// SHGetKnownFolderPath with no flags and no token; nothing when it fails.
std::optional<std::string> known_folder_path(KnownFolder folder);
std::optional<std::string> known_folder_path(std::string_view guid);

// The manager's Redirect (no window, no exclusions). Errors read "{text} (0x{code})",
// or "Windows' folder manager isn't available ({detail})".
[[nodiscard]] std::expected<void, std::string> redirect_known_folder(std::string_view guid, std::string_view target,
                                                       std::uint32_t flags);

// A per-user folder at a path relative to a parent known folder; every other
// field of the definition is empty.
struct FolderDefinition {
    std::string name;
    std::string parent;  // the parent's id
    std::string relative_path;
};
[[nodiscard]] std::expected<void, std::string> register_known_folder(std::string_view guid, const FolderDefinition& definition);
// Any failure is ignored.
void unregister_known_folder(std::string_view guid);

// Shared by both halves: the sentences the manager's failures become.
std::string folder_manager_unavailable(std::string_view detail);
// "{text} (0x{code})": Windows' own text trimmed, the code as eight upper-case hexadecimal digits.
std::string redirect_error(std::string_view text, std::uint32_t code);

}  // namespace uxa::os
