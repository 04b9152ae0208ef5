// The simulated PC's folders are host folders: inotify reports each write,
// creation and rename in them. The process's end is looked for every
// millisecond, as process_exit_code does (no waitpid with a limit).
#include "os/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "os/sim/pc.h"

namespace uxa::os {

namespace {

// Reads away what was reported, so that the next wait waits for something new.
void drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Whether something changed within ms milliseconds.
bool changed(std::intptr_t handle, int ms) {
    if (handle == -1) {
        if (ms > 0) ::usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    pollfd p{static_cast<int>(handle), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    drain(static_cast<int>(handle));
    return true;
}

}  // namespace

FolderWatch::FolderWatch(std::string_view folder) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    std::string host = sim::host_path(folder);
    if (::inotify_add_watch(fd, host.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

FolderWatch::~FolderWatch() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool FolderWatch::wait(std::chrono::milliseconds limit) const { return changed(handle_, static_cast<int>(limit.count())); }

std::optional<std::uint32_t> FolderWatch::wait_exit(ProcessHandle process, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto code = process_exit_code(process)) return code;
        if (std::chrono::steady_clock::now() >= until || changed(handle_, 1)) return std::nullopt;
    }
}

}  // namespace uxa::os
