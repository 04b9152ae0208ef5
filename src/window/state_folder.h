// The window's own folder, where the person's side of Setup keeps its records.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace uxa {

// %LOCALAPPDATA%\Uxa\Setup. A missing or relative LOCALAPPDATA is refused
// with a sentence: a relative folder would land wherever the run happens to start.
std::expected<std::string, std::string> state_dir();
// A drive path ("C:\...") or a network path ("\\server\share...").
bool is_absolute_path(std::string_view path);

}  // namespace uxa
