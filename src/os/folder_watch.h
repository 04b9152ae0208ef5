// A wake-up when something in a folder changes (a file made, renamed, written):
// the worker waits for the window's answer, the window follows the worker's
// events. It only says "look again": a waiter reads the files as before, and
// every wait still ends at its limit, so a change that isn't reported (or a
// watch that couldn't be set up) costs at most that limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "os/launch.h"

namespace uxa::os {

class FolderWatch {
public:
    explicit FolderWatch(std::string_view folder);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // Returns once something in the folder changed since the last wait (or
    // since the watch began): true; or when limit has passed: false.
    bool wait(std::chrono::milliseconds limit) const;
    // The same, also returning when the process ends: its exit code then (the
    // handle is closed, as process_exit_code does).
    std::optional<std::uint32_t> wait_exit(ProcessHandle process, std::chrono::milliseconds limit) const;

private:
    std::intptr_t handle_ = -1;
};

}  // namespace uxa::os
