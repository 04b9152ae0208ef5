/*
 * Reads an HTTP/1.x request as its bytes arrive. feed cuts the head into lines, take_line checks
 * the request line and then each header, and end_of_head checks Host, the body's framing and the
 * admit callback before any body byte is copied. A refusal records the status, and every later
 * feed returns refused. HttpRequest's accessors look headers up in any case and pick query
 * parameters out of the target as sent.
 */
#include "os/sim/http_request.h"

#include <algorithm>

#include "util/text.h"

namespace uxa::sim {

namespace {

// These are the tchar characters of HTTP: letters, digits and the listed marks.
bool token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, token_char); }

// Excludes spaces and control bytes, so a target can never hold the space that separates the parts
// of the request line.
bool visible(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c > 0x20 && c < 0x7f; });
}

// Bytes above 0x7f pass through the unsigned cast, while other control bytes and DEL are refused.
bool field_value(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f); });
}

// The HTTP/1.x comma list in a Connection header holds this option.
bool lists(std::string_view value, std::string_view option) {
    return std::ranges::any_of(split(value, ','), [&](const std::string& item) { return iequals_ascii(trim(item), option); });
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals_ascii(key, name)) return value;
    return {};
}

bool HttpRequest::has_header(std::string_view name) const {
    return std::ranges::any_of(headers, [&](const auto& h) { return iequals_ascii(h.first, name); });
}

std::string_view HttpRequest::path() const {
    std::string_view t = target;
    return t.substr(0, t.find('?'));
}

// Names are compared exactly, with no decoding. For example, in "/x?a=1&b&c=3", "c" gives "3",
// while "b" and an absent "d" both give empty.
std::string_view HttpRequest::param(std::string_view name) const {
    std::string_view t = target;
    auto q = t.find('?');
    if (q == std::string_view::npos) return {};
    t.remove_prefix(q + 1);
    while (!t.empty()) {
        std::string_view pair = t.substr(0, t.find('&'));
        t.remove_prefix(std::min(t.size(), pair.size() + 1));
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    return {};
}

// HTTP/1.0 always closes. HTTP/1.1 closes only when Connection lists close in any case, such as
// "keep-alive, Close".
bool HttpRequest::keep_alive() const { return !http10 && !lists(header("Connection"), "close"); }

HttpRequestReader::HttpRequestReader(std::string host, HttpLimits limits, std::function<int(const HttpRequest&)> admit)
    : host_(std::move(host)), limits_(limits), admit_(std::move(admit)) {}

HttpRequestReader::State HttpRequestReader::refuse(int status) {
    status_ = status;
    return State::refused;
}

// `size` includes the '\n'. A partial line stays in `in` until more comes, and each line is erased
// once it has been used.
HttpRequestReader::State HttpRequestReader::feed(std::string& in) {
    if (status_) return State::refused;
    started_ = started_ || !in.empty();
    while (!in_body_) {
        auto end = in.find('\n');
        std::size_t size = end == std::string::npos ? in.size() : end + 1;
        // Limits hold for what has come so far, so a line that never ends is refused early.
        if (size > limits_.line + 2) return refuse(line_read_ ? 431 : 414);
        if (head_size_ + size > limits_.head) return refuse(431);
        if (end == std::string::npos) return State::more;
        std::string_view line(in.data(), end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        head_size_ += size;
        State state = take_line(line);
        in.erase(0, size);
        if (state != State::more) return state;
    }
    // The body never grows past body_size_, so the subtraction cannot wrap. Bytes beyond the body
    // stay in `in`.
    std::size_t take = std::min(in.size(), body_size_ - request_.body.size());
    request_.body.append(in, 0, take);
    in.erase(0, take);
    return request_.body.size() == body_size_ ? State::done : State::more;
}

HttpRequestReader::State HttpRequestReader::take_line(std::string_view line) {
    if (!line_read_) {
        if (line.empty()) return State::more;  // a stray line break before a request
        // The line is split at its first and last spaces. For example, "GET /a?b=1 HTTP/1.1" gives
        // "GET", "/a?b=1" and "HTTP/1.1". A line with only one space is refused.
        auto first = line.find(' ');
        auto last = line.rfind(' ');
        if (first == std::string_view::npos || first == last) return refuse(400);
        std::string_view method = line.substr(0, first);
        std::string_view target = line.substr(first + 1, last - first - 1);
        std::string_view version = line.substr(last + 1);
        if (!is_token(method) || !target.starts_with('/') || !visible(target)) return refuse(400);
        // Another HTTP version, such as "HTTP/2.0", gets 505, while anything else gets 400.
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(version.starts_with("HTTP/") ? 505 : 400);
        if (method != "GET" && method != "POST") return refuse(501);
        request_.method = method;
        request_.target = target;
        request_.http10 = version == "HTTP/1.0";
        line_read_ = true;
        return State::more;
    }
    if (line.empty()) return end_of_head();
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return refuse(400);
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!field_value(value)) return refuse(400);
    if (request_.headers.size() >= limits_.headers) return refuse(431);
    // A second Host gets 400. A Host other than host_, compared exactly so a port counts, gets
    // 403.
    if (iequals_ascii(name, "Host")) {
        if (request_.has_header("Host")) return refuse(400);
        if (value != host_) return refuse(403);
    }
    request_.headers.emplace_back(name, value);
    return State::more;
}

HttpRequestReader::State HttpRequestReader::end_of_head() {
    if (!request_.has_header("Host")) return refuse(400);
    // Only a length says where a body ends: two readings of one request are never possible.
    if (request_.has_header("Transfer-Encoding")) return refuse(501);
    std::size_t lengths = 0;
    for (const auto& [key, value] : request_.headers) {
        if (!iequals_ascii(key, "Content-Length")) continue;
        // At most ten digits keeps stoull within range. Even a repeated equal length is refused.
        // Without a header, the body is empty.
        if (++lengths > 1 || value.empty() || value.size() > 10 || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
            return refuse(400);
        body_size_ = std::stoull(value);
    }
    if (body_size_ > limits_.body) return refuse(413);
    // admit_ sees the whole head before the body is read, and a nonzero return becomes the refusal
    // status.
    if (int status = admit_ ? admit_(request_) : 0) return refuse(status);
    in_body_ = true;
    request_.body.reserve(body_size_);
    return body_size_ == 0 ? State::done : State::more;
}

}  // namespace uxa::sim
