// One HTTP/1.1 request read from a connection as its bytes come, so that a
// request can be refused at the first line that gives it away instead of after
// its whole head: a request line that is too long or malformed, another Host.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uxa::sim {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query, as sent
    bool http10 = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (any case); empty when there is none.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // A query parameter's value, as sent: the ones we read are hex and UUIDs.
    std::string_view param(std::string_view name) const;
    std::string_view path() const;
    // Whether the connection may carry another request after this one.
    bool keep_alive() const;
};

struct HttpLimits {
    std::size_t line = 8 << 10;   // the request line, and each header line
    std::size_t head = 16 << 10;  // the request line and all headers
    std::size_t headers = 64;
    std::size_t body = 4 << 20;
};

// Reads one request. feed() takes what it uses from the front of `in`; bytes
// after the request stay there for the next one.
class HttpRequestReader {
public:
    enum class State { more, done, refused };
    // `host` is the one Host we answer to; `admit` sees the whole head before any of
    // the body is read and returns 0 to let the request on, or the status that refuses it.
    HttpRequestReader(std::string host, HttpLimits limits, std::function<int(const HttpRequest&)> admit);

    State feed(std::string& in);
    // Whether any byte of this request has come.
    bool started() const { return started_; }
    // The status to answer with once refused.
    int status() const { return status_; }
    HttpRequest& request() { return request_; }

private:
    State refuse(int status);
    State take_line(std::string_view line);
    State end_of_head();

    std::string host_;
    HttpLimits limits_;
    std::function<int(const HttpRequest&)> admit_;
    HttpRequest request_;
    bool started_ = false;
    bool line_read_ = false;
    bool in_body_ = false;
    std::size_t head_size_ = 0;
    std::size_t body_size_ = 0;
    int status_ = 0;
};

}  // namespace uxa::sim
