// Paths of the person's known folders, as Windows reports them now
// (redirected folders included).
#pragma once

#include <optional>
#include <string>

namespace uxa::os {

enum class KnownFolder { documents, desktop, pictures, music, videos, downloads };

// SHGetKnownFolderPath with no flags and no token; nothing when it fails.
std::optional<std::string> known_folder_path(KnownFolder folder);

}  // namespace uxa::os
