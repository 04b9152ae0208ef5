// On the simulated PC the program starts itself again as a child: the
// parameter string is split by the Windows rules, and pc.json's
// faults.elevation_refused plays a person who says no to the prompt.
#include "os/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <vector>

#include "os/cmdline.h"
#include "os/sim/pc.h"

extern char** environ;

namespace uxa::os {

std::expected<ProcessHandle, std::string> shell_execute(std::string_view program, std::string_view verb,
                                                        std::string_view parameters) {
    if (verb == "runas") {
        auto pc = sim::load_pc();
        if (!pc) return std::unexpected(pc.error());
        const Json& faults = (*pc)["faults"];
        if (faults.is_object() && faults.contains("elevation_refused") && faults["elevation_refused"] == true)
            return std::unexpected(std::string("The operation was canceled by the user."));
    }
    sim::record_command_line(program, parameters);
    std::vector<std::string> args = split_command_line(parameters);
    std::string host = sim::host_path(program);
    args.insert(args.begin(), std::string(program));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Hidden: no console to write to, nothing to read.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    pid_t pid;
    int rc = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    return static_cast<ProcessHandle>(pid);
}

std::optional<std::uint32_t> process_exit_code(ProcessHandle process, std::chrono::milliseconds wait) {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + wait;
    pid_t r;
    // No waitpid with a limit: look every millisecond.
    while ((r = ::waitpid(static_cast<pid_t>(process), &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (r == 0) return std::nullopt;
    if (r < 0) return 0xFFFFFFFFu;  // not ours any more: nothing left to wait for
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return 0xC0000005u;  // killed: as Windows reports a crashed process
}

}  // namespace uxa::os
