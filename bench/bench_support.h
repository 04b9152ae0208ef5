// What every benchmark needs: wall time, peak memory, and small files written
// without the standard streams' overhead.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double seconds(const std::function<void()>& f) {
    auto start = Clock::now();
    f();
    return seconds_since(start);
}

inline long peak_rss_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A file of n bytes of 'x'.
inline bool write_file(const std::string& path, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::string bytes(n, 'x');
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

// A tree is made once; the marker beside it says it is complete.
inline bool tree_is_made(const std::string& root) {
    struct stat st;
    return ::stat((root + ".complete").c_str(), &st) == 0;
}
inline void mark_tree_made(const std::string& root) { write_file(root + ".complete", 0); }

}  // namespace bench
