#include "os/env.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace uxa::os {

std::optional<std::string> env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

std::string own_executable() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace uxa::os
