// A small HTTP/1.1 server on 127.0.0.1 for the page of the simulated PC. One
// thread reads every connection's request with a deadline and refuses it at the
// first line that gives it away; only whole requests that were let on reach the
// handler threads, so connections that never finish a request can't hold them.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/sim/http_request.h"

namespace uxa::sim {

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is written as it comes instead: write() says whether the
    // connection took a piece; the function returns true when the body ended whole.
    std::function<bool(const std::function<bool(std::string_view)>& write)> stream;
};

struct LoopbackServerOptions {
    // A connection's next request must have come whole within this time.
    std::chrono::milliseconds deadline{5000};
    // Connections waiting for a request; one more closes the oldest that never had one let on.
    std::size_t max_waiting = 128;
    // A whole answer (a streamed one: each piece) must have been taken by the peer within this
    // time, or the connection is dropped: a peer that reads slowly can't hold a handler thread.
    std::chrono::milliseconds send_limit{10000};
    std::size_t threads = 8;
    HttpLimits limits;
};

class LoopbackServer {
public:
    // Sees each whole head before its body is read: 0 lets the request on, or the status that refuses it.
    using Admit = std::function<int(const HttpRequest&)>;
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    LoopbackServer();
    ~LoopbackServer();  // stops and waits for the threads
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens on a free port of 127.0.0.1 and serves from threads of its own; the port, or why not.
    std::expected<int, std::string> start(LoopbackServerOptions options, Admit admit, Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace uxa::sim
