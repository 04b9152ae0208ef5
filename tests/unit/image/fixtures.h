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
#include "support/images.h"

namespace uxa::test {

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
