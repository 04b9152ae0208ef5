// The page's server on real loopback sockets: connections that never finish a
// request neither hold up the page nor stay open, and bad requests are refused
// at the line that gives them away.
#include "os/sim/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace uxa::sim {
namespace {

using namespace std::chrono_literals;

struct Client {
    int fd = -1;

    Client(int port, const char* from = "127.0.0.1") {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval limit{10, 0};  // a test that would hang fails instead
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Client() { ::close(fd); }

    bool send(std::string_view text) const { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }

    // Everything until the server closes the connection.
    std::string read_to_close() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

    // Reads until `text` has come (or the connection ends).
    std::string read_until(std::string_view text) const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while (out.find(text) == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

    // Whether the server has closed its side (or sent something), without waiting.
    bool heard_from_server() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
};

constexpr const char* kGood = "GET /app.js?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n";

std::string with_port(std::string text, int port) {
    auto at = text.find("@PORT@");
    if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
    return text;
}

// Far more than the sockets' buffers hold.
constexpr std::size_t kBig = 32u << 20;

// A server that answers "ok" to requests with the token and refuses the rest.
struct Served {
    LoopbackServer server;
    int port = 0;

    explicit Served(LoopbackServerOptions options = {}) {
        auto admit = [](const HttpRequest& req) { return req.param("token") == "secret" ? 0 : 403; };
        auto handle = [](const HttpRequest& req, HttpResponse& res) {
            if (req.path() == "/big") {
                res.body.assign(kBig, 'x');
                return;
            }
            if (req.path() == "/stream") {
                res.stream = [](const std::function<bool(std::string_view)>& write) { return write("a") && write("") && write("bc"); };
                return;
            }
            res.headers.emplace_back("Content-Type", "text/plain");
            res.body = "ok:" + req.body;
        };
        auto started = server.start(options, admit, handle);
        EXPECT_TRUE(started.has_value());
        port = started.value_or(0);
    }

    std::string good() const { return with_port(kGood, port); }
};

TEST(LoopbackServer, SlowConnectionsWithoutTheTokenNeitherHoldUpThePageNorStayOpen) {
    LoopbackServerOptions options;
    options.deadline = 2s;
    options.threads = 2;
    Served s(options);

    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<Client>(s.port));
        ASSERT_TRUE(slow.back()->send("GET /app.js HTTP/1.1\r\n"));
    }
    auto dribble = [&](int line) {
        for (auto& c : slow)
            if (!c->heard_from_server()) (void)c->send("X-Slow-" + std::to_string(line) + ": still coming\r\n");
    };
    dribble(0);
    std::this_thread::sleep_for(200ms);
    dribble(1);

    // The page is answered while every slow one is still open.
    Client page(s.port);
    ASSERT_TRUE(page.send(s.good()));
    std::string answer = page.read_until("ok:");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    for (auto& c : slow) EXPECT_FALSE(c->heard_from_server());

    // They keep dribbling until their deadline closes them, with a 408.
    int line = 2;
    auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until &&
           !std::ranges::all_of(slow, [](auto& c) { return c->heard_from_server(); })) {
        std::this_thread::sleep_for(200ms);
        dribble(line++);
    }
    ASSERT_TRUE(std::ranges::all_of(slow, [](auto& c) { return c->heard_from_server(); }));
    for (auto& c : slow) EXPECT_TRUE(c->read_to_close().starts_with("HTTP/1.1 408 "));
}

// A peer that takes a trickle of a big answer, enough to keep every single write
// going, holds the only handler thread only until the answer's time is up.
TEST(LoopbackServer, APeerThatReadsATrickleLosesItsAnswerAndFreesTheThread) {
    LoopbackServerOptions options;
    options.threads = 1;
    options.send_limit = 300ms;
    Served s(options);
    Client slow(s.port);
    ASSERT_TRUE(slow.send(with_port("GET /big?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", s.port)));
    std::size_t got = 0;
    std::atomic<bool> page_answered = false;
    std::thread trickle([&] {
        char buf[1024];
        ssize_t n;
        while ((n = ::recv(slow.fd, buf, sizeof buf, 0)) > 0) {
            got += static_cast<std::size_t>(n);
            // Then what the sockets still hold is taken at once.
            if (!page_answered) std::this_thread::sleep_for(10ms);
        }
    });
    Client page(s.port);
    EXPECT_TRUE(page.send(s.good()));
    std::string answer = page.read_until("ok:");
    page_answered = true;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    trickle.join();
    EXPECT_LT(got, kBig);
}

TEST(LoopbackServer, AFullHouseClosesTheOldestStrangerNotThePage) {
    LoopbackServerOptions options;
    options.max_waiting = 8;
    Served s(options);

    // The page's connection has had a request answered and waits for the next.
    Client page(s.port);
    ASSERT_TRUE(page.send(s.good()));
    ASSERT_NE(page.read_until("ok:").find("ok:"), std::string::npos);

    std::vector<std::unique_ptr<Client>> strangers;
    for (int i = 0; i < 20; ++i) {
        strangers.push_back(std::make_unique<Client>(s.port));
        ASSERT_TRUE(strangers.back()->send("GET / HTTP/1.1\r\n"));
        std::this_thread::sleep_for(5ms);  // in order of arrival
    }
    Client late(s.port);
    ASSERT_TRUE(late.send(s.good()));
    EXPECT_NE(late.read_until("ok:").find("200 OK"), std::string::npos);
    ASSERT_TRUE(page.send(s.good()));
    EXPECT_NE(page.read_until("ok:").find("200 OK"), std::string::npos);

    // The oldest strangers made room; the newest are still waiting.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(strangers[i]->read_to_close(), "") << i;
    for (int i = 14; i < 20; ++i) EXPECT_FALSE(strangers[i]->heard_from_server()) << i;
}

TEST(LoopbackServer, RefusesBadRequestsAsTheyArriveAndClosesThem) {
    Served s;
    struct Case {
        std::string bytes;  // never a whole head: the answer must not wait for one
        std::string status;
    };
    const Case cases[] = {
        {"GET /" + std::string(9000, 'a'), "414"},
        {"GET /?token=secret HTTP/1.1\r\nHost: evil.example:@PORT@\r\n", "403"},
        {"GET /?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nHost: 127.0.0.1:@PORT@\r\n", "400"},
        {"GET /?token=secret HTTP/1.1\r\nX-Long: " + std::string(9000, 'b'), "431"},
        {"PUT / HTTP/1.1\r\n", "501"},
        // These need the end of the head to be judged.
        {"GET /?token=secret HTTP/1.1\r\n\r\n", "400"},
        {"GET /?token=wrong HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "403"},
        {"POST /?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nContent-Length: 99999999\r\n\r\n", "413"},
    };
    for (const auto& c : cases) {
        Client client(s.port);
        ASSERT_TRUE(client.send(with_port(c.bytes, s.port)));
        std::string answer = client.read_to_close();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    }

    // Only this machine's own loopback address is served: another one gets no answer at all.
    Client stranger(s.port, "127.0.0.2");
    (void)stranger.send(s.good());
    EXPECT_EQ(stranger.read_to_close(), "");
}

TEST(LoopbackServer, KeepsAConnectionForTheNextRequestAndStreamsInChunks) {
    LoopbackServerOptions options;
    options.deadline = 1s;
    Served s(options);
    Client client(s.port);
    std::string post = with_port("POST /x?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nContent-Length: 4\r\n\r\nbody", s.port);
    std::string stream = with_port("GET /stream?token=secret HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", s.port);
    // Sent at once: the second and third requests wait in the connection behind the first.
    ASSERT_TRUE(client.send(post + stream + s.good()));
    std::string answers = client.read_until("Content-Length: 3\r\n\r\nok:");
    EXPECT_NE(answers.find("Content-Length: 7\r\n\r\nok:body"), std::string::npos) << answers;
    EXPECT_NE(answers.find("Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n2\r\nbc\r\n0\r\n\r\n"), std::string::npos) << answers;
    EXPECT_EQ(answers.find("Connection: close"), std::string::npos);

    // A connection with nothing more to say is closed quietly after the deadline.
    EXPECT_EQ(client.read_to_close().find("408"), std::string::npos);
}

}  // namespace
}  // namespace uxa::sim
