// Test images made by Debian's xorriso, and a loopback nginx with range support.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image/download.h"

namespace uxa::test {

// Files by path ("casper/vmlinuz") and their bytes.
using Tree = std::map<std::string, std::string>;

// An installer-like tree: casper, the EFI loaders, and a grub.cfg that names
// "uxa-setup.cfg" and "uxa_installed". big_bytes pads casper with a file of that size.
Tree installer_tree(std::size_t big_bytes = 0);

// Writes the tree and runs xorriso on it; the creation date is 2026-04-23 10:15:42.00.
// Returns the image's path inside dir.
std::string make_iso(const std::string& dir, const std::string& name, const Tree& tree);

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// nginx serving one folder on 127.0.0.1, as an unprivileged worker, with its
// configuration, logs and temporary files in a folder of its own.
class HttpServer {
public:
    // rate: nginx's limit_rate for files (e.g. "2m"), empty for none.
    HttpServer(const std::string& root, const std::string& rate = "");
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string url(const std::string& path) const;
    void stop();
    void start();
    // The access log: one line per request, "status range bytes_sent uri".
    std::vector<std::string> requests() const;

private:
    std::string root_, dir_;
    int port_ = 0;
    int pid_ = -1;
};

// A backend stand-in that records what the image code tells it.
struct Recorder {
    std::mutex m;
    std::condition_variable changed;
    std::vector<Json> statuses;
    std::vector<AcceptedImage> accepted;
    std::vector<std::string> rejected;
    std::vector<bool> verifying;
    std::vector<bool> active;

    ImageHost host(const std::string& state_dir = "");
    // The first status from index `from` on that satisfies want; fails the test after the timeout.
    Json wait_for(const std::function<bool(const Json&)>& want, std::size_t from = 0,
                  std::chrono::seconds timeout = std::chrono::seconds(40));
    Json wait_phase(const std::string& phase, std::size_t from = 0) {
        return wait_for([&](const Json& s) { return s["phase"] == phase; }, from);
    }
    std::size_t count();
};

}  // namespace uxa::test
