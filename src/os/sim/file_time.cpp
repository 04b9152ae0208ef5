/*
 * Gives a file's last write time as 100-nanosecond ticks offset by k1970: seconds times ten
 * million, plus nanoseconds over 100. Returns nullopt when stat fails.
 */
#include "os/file_time.h"

#include <sys/stat.h>

#include "os/sim/pc.h"

namespace uxa::os {

// stat follows links, so a link reports its target's time.
std::optional<std::uint64_t> last_write_time(std::string_view path) {
    struct stat st;
    if (::stat(sim::host_path(path).c_str(), &st) != 0) return std::nullopt;
    constexpr std::uint64_t k1970 = 116444736000000000ull;
    return k1970 + static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
}

}  // namespace uxa::os
