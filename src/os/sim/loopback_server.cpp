#include "os/sim/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace uxa::sim {

namespace {

using Clock = std::chrono::steady_clock;

struct Conn {
    int fd = -1;
    std::string in;  // read and not yet taken: the rest of a request, or the start of the next
    std::optional<HttpRequestReader> reader;
    Clock::time_point deadline;
    std::uint64_t arrival = 0;  // order of entering the waiting set
    bool served = false;        // a request of it was let on before
    ~Conn() {
        if (fd >= 0) ::close(fd);
    }
};
using ConnPtr = std::unique_ptr<Conn>;

struct Job {
    ConnPtr conn;
    HttpRequest request;
};

std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n"; }

// Writes all of data by the deadline: a peer that stops reading, or reads a
// trickle, gives the connection up instead of holding a handler thread.
bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

// Writes a handler's answer, the whole of it within the limit (a streamed body:
// each piece within the limit); whether the connection can carry another request.
bool write_response(int fd, const HttpRequest& request, const HttpResponse& res, std::chrono::milliseconds limit) {
    bool keep = request.keep_alive();
    std::string head = status_line(res.status);
    for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
    if (res.stream) head += "Transfer-Encoding: chunked\r\n";
    else if (res.status != 204 && res.status != 304) head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (!keep) head += "Connection: close\r\n";
    head += "\r\n";
    if (!res.stream) return send_all(fd, head + res.body, Clock::now() + limit) && keep;
    if (!send_all(fd, head, Clock::now() + limit)) return false;
    auto chunk = [fd, limit](std::string_view piece) {
        if (piece.empty()) return true;  // an empty chunk would end the body
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return send_all(fd, size + std::string(piece) + "\r\n", Clock::now() + limit);
    };
    return res.stream(chunk) && send_all(fd, "0\r\n\r\n", Clock::now() + limit) && keep;
}

}  // namespace

struct LoopbackServer::Impl {
    LoopbackServerOptions options;
    Admit admit;
    Handler handler;
    std::string host;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping = false;
    std::uint64_t arrivals = 0;

    // Connections handed back by the handler threads after an answer.
    std::mutex back_lock;
    std::vector<ConnPtr> back;

    std::mutex jobs_lock;
    std::condition_variable jobs_ready;
    std::deque<Job> jobs;

    std::thread reader;
    std::vector<std::thread> workers;

    ~Impl() {
        {
            // Under the lock, so that no handler thread can miss it between its check and its wait.
            std::lock_guard lock(jobs_lock);
            stopping = true;
        }
        poke();
        if (reader.joinable()) reader.join();
        jobs_ready.notify_all();
        for (auto& w : workers) w.join();
        for (int fd : {listener, wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
    }

    void poke() {
        if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
    }

    // A connection starts waiting for its next request.
    void enter(std::vector<ConnPtr>& waiting, ConnPtr conn) {
        conn->reader.emplace(host, options.limits, admit);
        conn->deadline = Clock::now() + options.deadline;
        conn->arrival = ++arrivals;
        waiting.push_back(std::move(conn));
    }

    // Refusals are a few bytes to a socket that is going away: written only if they fit at once.
    static void refuse(Conn& conn, int status) {
        std::string text = status_line(status) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(conn.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // What is left unread would turn the close into a reset that loses the answer.
        char sink[4096];
        for (int i = 0; i < 16 && ::recv(conn.fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
        ::shutdown(conn.fd, SHUT_RDWR);
    }

    // Takes what has come; whether the connection stays in the waiting set.
    bool advance(ConnPtr& conn) {
        auto state = conn->reader->feed(conn->in);
        if (state == HttpRequestReader::State::more) return true;
        if (state == HttpRequestReader::State::refused) {
            refuse(*conn, conn->reader->status());
            return false;
        }
        Job job{std::move(conn), {}};
        job.request = std::move(job.conn->reader->request());
        job.conn->reader.reset();
        job.conn->served = true;
        {
            std::lock_guard lock(jobs_lock);
            jobs.push_back(std::move(job));
        }
        jobs_ready.notify_one();
        return false;
    }

    // Reads what a connection has; false when it has closed.
    static bool receive(Conn& conn) {
        char buf[16384];
        for (int i = 0; i < 8; ++i) {
            ssize_t n = ::recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                conn.in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            return false;
        }
        return true;
    }

    // Makes room for one more by closing the oldest connection that never had a request let on.
    void evict(std::vector<ConnPtr>& waiting) {
        auto older = [](const ConnPtr& a, const ConnPtr& b) {
            return std::pair(a->served, a->arrival) < std::pair(b->served, b->arrival);
        };
        auto victim = std::ranges::min_element(waiting, older);
        if (victim != waiting.end()) waiting.erase(victim);
    }

    void accept_some(std::vector<ConnPtr>& waiting, Clock::time_point& paused_until) {
        // A few at a time, so that a flood of connections doesn't crowd out reading the ones there.
        for (int i = 0; i < 16; ++i) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    evict(waiting);
                    paused_until = Clock::now() + std::chrono::milliseconds(100);
                }
                return;
            }
            auto conn = std::make_unique<Conn>();
            conn->fd = fd;
            // Only this machine's own loopback address is served.
            if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
            if (waiting.size() >= options.max_waiting) evict(waiting);
            enter(waiting, std::move(conn));
        }
    }

    void read_loop() {
        std::vector<ConnPtr> waiting;
        std::vector<pollfd> fds;
        Clock::time_point paused_until{};
        while (!stopping) {
            auto now = Clock::now();
            bool listening = now >= paused_until;
            fds.assign({{wake[0], POLLIN, 0}, {listening ? listener : -1, POLLIN, 0}});
            auto next = now + std::chrono::seconds(1);
            for (const auto& c : waiting) {
                fds.push_back({c->fd, POLLIN, 0});
                next = std::min(next, c->deadline);
            }
            if (!listening) next = std::min(next, paused_until);
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
            if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) break;
            if (stopping) break;

            // Read before judging deadlines, so that what has come counts.
            std::vector<ConnPtr> kept;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                auto& conn = waiting[i];
                if (fds[i + 2].revents) {
                    // A request that came whole before the peer closed its side is still answered.
                    bool open = receive(*conn);
                    if (!advance(conn) || !open) continue;
                }
                kept.push_back(std::move(conn));
            }
            waiting = std::move(kept);

            if (fds[0].revents) {
                char drain[256];
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
                std::vector<ConnPtr> returned;
                {
                    std::lock_guard lock(back_lock);
                    returned.swap(back);
                }
                for (auto& conn : returned) {
                    if (waiting.size() >= options.max_waiting) evict(waiting);
                    enter(waiting, std::move(conn));
                    // A request sent right behind the last one may be here already.
                    if (!advance(waiting.back())) waiting.pop_back();
                }
            }
            if (listening && fds[1].revents) accept_some(waiting, paused_until);

            now = Clock::now();
            std::erase_if(waiting, [&](ConnPtr& conn) {
                if (conn->deadline > now) return false;
                if (conn->reader->started()) refuse(*conn, 408);
                return true;
            });
        }
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobs_lock);
                jobs_ready.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            HttpResponse res;
            handler(job.request, res);
            if (!write_response(job.conn->fd, job.request, res, options.send_limit) || stopping) continue;
            {
                std::lock_guard lock(back_lock);
                back.push_back(std::move(job.conn));
            }
            poke();
        }
    }
};

LoopbackServer::LoopbackServer() = default;
LoopbackServer::~LoopbackServer() = default;

std::expected<int, std::string> LoopbackServer::start(LoopbackServerOptions options, Admit admit, Handler handler) {
    if (impl_) return std::unexpected("the server is running already");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->admit = std::move(admit);
    impl->handler = std::move(handler);
    impl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl->listener < 0) return std::unexpected(std::string(std::strerror(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(impl->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl->listener, SOMAXCONN) != 0 ||
        ::getsockname(impl->listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0 ||
        ::pipe2(impl->wake, O_NONBLOCK | O_CLOEXEC) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    int port = ntohs(addr.sin_port);
    impl->host = "127.0.0.1:" + std::to_string(port);
    Impl* raw = impl.get();
    impl->reader = std::thread([raw] { raw->read_loop(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(options.threads, 1); ++i)
        impl->workers.emplace_back([raw] { raw->work(); });
    impl_ = std::move(impl);
    return port;
}

}  // namespace uxa::sim
