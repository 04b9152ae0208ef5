/*
 * Turns each browser's stored microsecond times into Unix milliseconds clamped at zero, keeps only
 * http and https addresses up to 4096 bytes, repairs and shortens titles, and pulls a plain
 * lower-cased host out of an address. It also maps a search engine's visible name or Firefox id,
 * or its host, to a short engine id. The functions share no state; chromium_search feeds
 * site_host's result into search_by_host and falls back to search_by_name.
 */
#include "browsers/rules.h"

#include <array>

#include "util/text.h"

namespace uxa {

namespace {
// Zero and every negative value come out as 0, so a time from before 1970 is reported as 0.
std::int64_t at_least_zero(std::int64_t ms) { return ms < 1 ? 0 : ms; }
}  // namespace

// Both sides are divided by 1000 before subtracting; e.g. kChromiumEpochUs + 5,000,000 gives
// 11644473600000 + 5000 - 11644473600000 = 5000 ms.
std::int64_t chromium_ms(std::int64_t us) { return at_least_zero(us / 1000 - kChromiumEpochUs / 1000); }
// Integer division truncates: 1,500,000 us gives 1500 ms, and 999 us gives 0.
std::int64_t firefox_ms(std::int64_t us) { return at_least_zero(us / 1000); }

bool address_ok(std::string_view url) {
    if (url.size() > 4096) return false;
    std::string head = to_lower_ascii(url.substr(0, 8));
    return head.starts_with("https://") || head.starts_with("http://");
}

std::string cut_title(std::string_view title) {
    // The text is repaired first, so the 512 limit is applied to valid UTF-8 and no character is
    // split.
    std::string valid = repair_utf8(title);
    return first_scalars(valid, 512);
}

std::optional<std::string> site_host(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(scheme + 3);
    // Cutting at the path, query or fragment first means an '@' inside the path is not taken for a
    // user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 literal gives no host.
    if (rest.starts_with('[')) return std::nullopt;
    rest = rest.substr(0, rest.find(':'));
    if (rest.empty() || rest.size() > 253) return std::nullopt;
    // Only ASCII letters, digits, '-' and '.' are accepted, so an underscore or any non-ASCII byte
    // gives no host.
    for (char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return std::nullopt;
    return to_lower_ascii(rest);
}

std::optional<std::string> search_by_name(std::string_view name) {
    // The name must match an entry exactly after trimming and lower-casing; "Google Search" finds
    // nothing.
    std::string n = to_lower_ascii(trim(name));
    struct Name {
        const char* name;
        const char* id;
    };
    // Names people see, and the ids Firefox gives its built-in engines.
    static constexpr std::array<Name, 14> names = {{
        {"ddg", "duckduckgo"},
        {"duckduckgo", "duckduckgo"},
        {"bing", "bing"},
        {"microsoft bing", "bing"},
        {"google", "google"},
        {"brave", "brave"},
        {"brave search", "brave"},
        {"ecosia", "ecosia"},
        {"startpage", "startpage"},
        {"google@search.mozilla.orgd", "google"},
        {"ddg@search.mozilla.orgd", "duckduckgo"},
        {"bing@search.mozilla.orgd", "bing"},
        {"ecosia@search.mozilla.orgd", "ecosia"},
        {"duckduckgo@search.mozilla.orgd", "duckduckgo"},
    }};
    for (const auto& e : names)
        if (n == e.name) return e.id;
    return std::nullopt;
}

std::optional<std::string> search_by_host(std::string_view host) {
    struct Site {
        const char* domain;
        const char* id;
    };
    static constexpr std::array<Site, 5> sites = {{{"duckduckgo.com", "duckduckgo"},
                                                   {"bing.com", "bing"},
                                                   {"search.brave.com", "brave"},
                                                   {"ecosia.org", "ecosia"},
                                                   {"startpage.com", "startpage"}}};
    std::string h = to_lower_ascii(host);
    for (const auto& s : sites) {
        std::string_view d = s.domain;
        if (h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.')) return s.id;
    }
    for (const auto& label : split(h, '.'))
        if (label == "google") return "google";
    return std::nullopt;
}

}  // namespace uxa
