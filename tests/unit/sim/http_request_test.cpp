/*
 * Tests the HTTP request reader that the loopback server uses. The reader is built for one Host,
 * default limits and an optional admitter, and is then fed a growing buffer. Each feed returns
 * more, done or refused; once refused, status() holds the HTTP code. Once done, request() holds
 * the parsed request and the consumed bytes are gone from the buffer. The tests cover where each
 * refusal happens, how the admitter is consulted, reading in pieces, and waiting within limits.
 */
#include "os/sim/http_request.h"

#include <gtest/gtest.h>

namespace uxa::sim {
namespace {

// The one Host value accepted: localhost and another port are refused with 403.
constexpr const char* kHost = "127.0.0.1:8080";

// An empty admitter means no extra check after the head.
HttpRequestReader reader(std::function<int(const HttpRequest&)> admit = {}) {
    return HttpRequestReader(kHost, HttpLimits{}, std::move(admit));
}

TEST(HttpRequestReader, RefusesAtTheFirstLineThatGivesTheRequestAway) {
    const std::string ok = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";
    struct Case {
        std::string bytes;
        int status;
    };
    // Some cases are refused before the head ends: a target past the line limit, a single
    // over-long header, about 21000 bytes across 30 headers, or 70 header lines. The last case is
    // one byte over 4 MiB of body and gets 413.
    const Case cases[] = {
        // Refused before the head has ended: nothing more needs to come.
        {"GET /" + std::string(9000, 'a'), 414},
        {"GET / HTTP/1.1\r\nHost: evil.example:8080\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: localhost:8080\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8081\r\n", 403},
        {ok + "Host: 127.0.0.1:8080\r\n", 400},
        {ok + "X-Long: " + std::string(9000, 'b'), 431},
        {[&] { std::string s = ok; for (int i = 0; i < 30; ++i) s += "X-" + std::to_string(i) + ": " + std::string(700, 'c') + "\r\n"; return s; }(), 431},
        {[&] { std::string s = ok; for (int i = 0; i < 70; ++i) s += "X: y\r\n"; return s; }(), 431},
        {"DELETE / HTTP/1.1\r\n", 501},
        {"GET http://127.0.0.1:8080/ HTTP/1.1\r\n", 400},
        {"GET * HTTP/1.1\r\n", 400},
        {"GET / HTTP/2.0\r\n", 505},
        {"GET /  HTTP/1.1\r\n", 400},
        {"GET / HTTP/1.1 extra\r\n", 400},
        {"GET\r\n", 400},
        {"G\"T / HTTP/1.1\r\n", 400},
        {"GET /\x01 HTTP/1.1\r\n", 400},
        {ok + " folded\r\n", 400},
        {ok + "Bad Name: x\r\n", 400},
        {ok + "NoColon\r\n", 400},
        {ok + "X: a\rb\r\n", 400},
        // Refused at the end of the head.
        {"GET / HTTP/1.1\r\nX: y\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\n\r\n", 400},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {ok + "Content-Length: -1\r\n\r\n", 400},
        {ok + "Content-Length: 1e3\r\n\r\n", 400},
        {ok + "Content-Length: \r\n\r\n", 400},
        {ok + "Content-Length: 99999999999999999999\r\n\r\n", 400},
        {ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n", 400},
        {ok + "Content-Length: 4194305\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        auto r = reader();
        std::string in = c.bytes;
        // The input goes through a copy because feed may remove the bytes it consumes.
        EXPECT_EQ(r.feed(in), HttpRequestReader::State::refused) << c.bytes.substr(0, 80);
        EXPECT_EQ(r.status(), c.status) << c.bytes.substr(0, 80);
    }
}

// The admitter sees the whole head, with header names matched without regard to case, and its
// non-zero return becomes the refusal status. The refusal comes before any of the five body bytes
// are sent.
TEST(HttpRequestReader, LetsTheAdmitterJudgeTheWholeHeadBeforeAnyBody) {
    std::string seen;
    auto r = reader([&](const HttpRequest& req) {
        seen = std::string(req.header("x-uxa-token"));
        return req.param("token") == "abc" ? 0 : 403;
    });
    std::string in = "POST /__uxa/ipc?token=abd HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Uxa-Token: t1\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(r.feed(in), HttpRequestReader::State::refused);
    EXPECT_EQ(r.status(), 403);
    EXPECT_EQ(seen, "t1");
}

// The first request uses a leading blank line, a bare LF line end, Host without a space and with a
// trailing one, and a lower-case Content-Length. A Close token inside a Connection list turns
// keep-alive off. Each piece size, 1 byte, 7 bytes or everything at once, must parse to the same
// result.
TEST(HttpRequestReader, ReadsARequestInAnyPiecesAndLeavesTheNextOneWhole) {
    const std::string first =
        "\r\nPOST /__uxa/ipc?page=p1&token=abc&flag HTTP/1.1\nHost:127.0.0.1:8080 \r\ncontent-length: 12\r\n"
        "Connection: keep-alive, Close\r\n\r\nhello\r\nworld";
    const std::string second = "GET /app.js HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n";
    for (std::size_t piece : {std::size_t(1), std::size_t(7), first.size() + second.size()}) {
        auto r = reader();
        std::string all = first + second, in;
        HttpRequestReader::State state = HttpRequestReader::State::more;
        std::size_t at = 0;
        while (state == HttpRequestReader::State::more && at < all.size()) {
            in += all.substr(at, piece);
            at += piece;
            state = r.feed(in);
        }
        ASSERT_EQ(state, HttpRequestReader::State::done) << piece;
        const HttpRequest& req = r.request();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path(), "/__uxa/ipc");
        EXPECT_EQ(req.param("page"), "p1");
        EXPECT_EQ(req.param("token"), "abc");
        EXPECT_EQ(req.param("flag"), "");
        // A parameter name is matched whole, so "tok" finds nothing; a bare "flag" yields an empty
        // value.
        EXPECT_EQ(req.param("tok"), "");
        EXPECT_EQ(req.header("HOST"), "127.0.0.1:8080");
        EXPECT_EQ(req.body, "hello\r\nworld");
        EXPECT_FALSE(req.keep_alive());
        // Feeding consumed exactly the first request, so the buffer plus the unfed rest is the
        // second request byte for byte.
        EXPECT_EQ(in + all.substr(std::min(at, all.size())), second) << piece;

        // A new reader is needed per request. The HTTP/1.0 request without a keep-alive header is
        // not kept alive, and it empties the buffer.
        auto next = reader();
        in += all.substr(std::min(at, all.size()));
        ASSERT_EQ(next.feed(in), HttpRequestReader::State::done);
        EXPECT_TRUE(next.request().http10);
        EXPECT_FALSE(next.request().keep_alive());
        EXPECT_EQ(in, "");
    }
}

// An 8000-character target is still within the line limit, where 9000 was refused, so the reader
// waits. started() turns true once any bytes arrive, and an HTTP/1.1 request keeps the connection
// by default.
TEST(HttpRequestReader, WaitsForMoreWithinItsLimits) {
    auto r = reader();
    std::string in = "GET /" + std::string(8000, 'a');
    EXPECT_EQ(r.feed(in), HttpRequestReader::State::more);
    EXPECT_TRUE(r.started());
    in += " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
    EXPECT_EQ(r.feed(in), HttpRequestReader::State::done);
    EXPECT_TRUE(r.request().keep_alive());
    EXPECT_FALSE(reader().started());
}

}  // namespace
}  // namespace uxa::sim
