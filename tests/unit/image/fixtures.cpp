/*
 * Runs nginx as a child process on a loopback port to serve a folder, optionally rate-limited, and
 * gives tests a Recorder for what the download thread reports. The constructor writes a config
 * into a private temp folder and calls start(), which spawns nginx and polls until the port
 * accepts connections; stop() ends it, and start() may be called again afterward. Each access-log
 * line holds status, Range header, body bytes and URI, which requests() returns for tests to
 * parse. The Recorder's callbacks append under one mutex and notify a condition variable that
 * wait_for() waits on.
 */
#include "unit/image/fixtures.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/sim_pc.h"

extern char** environ;

namespace uxa::test {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the kernel choose a free port; the socket is closed so nginx can bind it.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool port_open(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful connect means something is listening on the port.
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

}  // namespace

HttpServer::HttpServer(const std::string& root, const std::string& rate) : root_(root) {
    dir_ = make_temp_dir();
    port_ = free_port();
    // The worker runs as nobody when the tests run as root: it must reach the files.
    for (fs::path p = root; !p.empty() && p != p.root_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0755);
    ::chmod(dir_.c_str(), 0755);
    for (auto& e : fs::recursive_directory_iterator(root)) ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    std::ofstream conf(dir_ + "/nginx.conf");
    // daemon off keeps nginx in the foreground, so the spawned pid is the master process that
    // stop() signals and waits for.
    conf << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "daemon off;\nworker_processes 1;\npid " << dir_
         << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
         << "  log_format trace '$status \"$http_range\" $body_bytes_sent $uri';\n"
         << "  access_log " << dir_ << "/access.log trace;\n"
         << "  client_body_temp_path " << dir_ << "/body; proxy_temp_path " << dir_ << "/proxy;\n"
         << "  fastcgi_temp_path " << dir_ << "/fcgi; uwsgi_temp_path " << dir_ << "/uwsgi; scgi_temp_path " << dir_
         << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root << ";\n"
         << (rate.empty() ? "" : "    limit_rate " + rate + ";\n") << "    location = /broken { return 500; }\n  }\n}\n";
    conf.close();
    start();
}

HttpServer::~HttpServer() {
    stop();
    remove_tree(dir_);
}

void HttpServer::start() {
    std::string conf = dir_ + "/nginx.conf";
    std::vector<std::string> args = {"nginx", "-p", dir_, "-c", conf, "-e", dir_ + "/error.log"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // Tries nginx on PATH first, then the usual sbin location.
    if (::posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0 &&
        ::posix_spawn(&pid, "/usr/sbin/nginx", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("nginx could not start");
    pid_ = pid;
    // Polls up to 200 times every 25 ms, about 5 seconds in all.
    for (int i = 0; i < 200 && !port_open(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!port_open(port_)) throw std::runtime_error("nginx did not listen: " + read_bytes(dir_ + "/error.log"));
}

void HttpServer::stop() {
    // A pid of -1 marks a stopped server, so calling stop from a test and again from the
    // destructor does nothing the second time.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);  // fast shutdown: open connections are cut
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> HttpServer::requests() const {
    std::vector<std::string> out;
    // Rereads the whole log each time, so every request since the first start is returned.
    std::istringstream in(read_bytes(dir_ + "/access.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

ImageHost Recorder::host(const std::string& state_dir) {
    // Appends under the lock and notifies after releasing it, waking any wait_for.
    auto record = [this](auto& list, auto value) {
        {
            std::lock_guard l(m);
            list.push_back(value);
        }
        changed.notify_all();
    };
    return {[this, record](const Json& msg) {
                // A message of another type is reported as a test failure but still recorded.
                if (msg["type"] != "download") ADD_FAILURE() << msg.dump();
                record(statuses, msg["status"]);
            },
            state_dir,
            [this, record](bool on) { record(active, on); },
            [this, record](bool on) { record(verifying, on); },
            [this, record](const AcceptedImage& i) { record(accepted, i); },
            [this, record](const std::string& p) { record(rejected, p); }};
}

Json Recorder::wait_for(const std::function<bool(const Json&)>& want, std::size_t from, std::chrono::seconds timeout) {
    std::unique_lock l(m);
    Json found;
    // Looks only at statuses from index `from` on and keeps the first match.
    auto seen = [&] {
        for (std::size_t i = from; i < statuses.size(); ++i)
            if (want(statuses[i])) {
                found = statuses[i];
                return true;
            }
        return false;
    };
    // On timeout every status is printed and an empty Json is returned.
    if (!changed.wait_for(l, timeout, seen)) {
        std::string all;
        for (auto& s : statuses) all += s.dump() + "\n";
        ADD_FAILURE() << "no such status; got:\n" << all;
    }
    return found;
}

std::size_t Recorder::count() {
    std::lock_guard l(m);
    return statuses.size();
}

}  // namespace uxa::test
