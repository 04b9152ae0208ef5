/*
 * Returns a path's last-write time as one 64-bit FILETIME count, or nullopt when its attributes
 * can't be read.
 */
#include "os/file_time.h"

#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::uint64_t> last_write_time(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win::long_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace uxa::os
