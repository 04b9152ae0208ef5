/*
 * Runs programs of the simulated PC, and stands in for the shell and console output. run_hidden
 * maps a Windows program path onto the host, records its command line, and spawns it with stdin
 * from /dev/null and both outputs on pipes. It drains the pipes with poll until they close or the
 * time limit passes, then reaps the child. shell_open only appends the target to pc.json's
 * shell.opened list under the PC's lock. write_stdout writes straight to descriptor 1.
 */
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "os/cmdline.h"
#include "os/sim/pc.h"

extern char** environ;

namespace uxa::os {

std::expected<ChildResult, std::string> run_hidden(std::string_view program, const std::vector<std::string>& args,
                                                   std::optional<std::chrono::milliseconds> limit) {
    std::string host = sim::host_path(program);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(std::string("The system cannot find the file specified."));

    // The child gets its arguments the way a Windows program would: quoted into
    // one command line and split again by the same rules.
    std::string line = join_command_line(args);
    sim::record_command_line(program, line);
    std::vector<std::string> argv_text = split_command_line(line);
    // argv[0] keeps the program name as given, while the spawn itself uses the host path.
    argv_text.insert(argv_text.begin(), std::string(program));
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Both pipes are close-on-exec; the dup2 actions give the child its own copies on 1 and 2, so
    // it inherits no other pipe ends.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return std::unexpected(std::string(std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid;
    int rc = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]), ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]), ::close(err[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }

    // Drain both pipes together so that neither can fill and stall the child.
    ChildResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    // With no limit the deadline is never read and poll waits without end (-1).
    auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    while (open_count > 0) {
        int wait_ms = -1;
        if (limit) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                result.timed_out = true;
                break;
            }
            // The cap at 2^30 ms keeps the wait within an int.
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        if (::poll(fds, 2, wait_ms) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // A negative fd makes poll skip the entry; a read error other than EINTR closes
                // the pipe just as end of file does.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, the time-out kill included, reports 0xC0000005.
    result.exit_code = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 0xC0000005u;
    return result;
}

void shell_open(std::string_view target) {
    // The simulated shell keeps a list of what it was asked to open.
    (void)sim::update_pc([&](Json& pc) -> std::expected<void, std::string> {
        // A failed update of pc.json is dropped, so opening never reports an error.
        pc["shell"]["opened"].push_back(std::string(target));
        return {};
    });
}

}  // namespace uxa::os

namespace uxa::os {
void write_stdout(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        // A short write is continued from where it stopped; an error or a zero-length write ends
        // it, and the rest is lost.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace uxa::os
