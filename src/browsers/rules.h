// The small rules that every browser's data passes through on the way out:
// times, addresses, titles, site hosts and search engine names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace uxa {

inline constexpr std::int64_t kHistoryWindowMs = 15552000000;  // 180 days
inline constexpr std::int64_t kChromiumEpochUs = 11644473600000000;  // 1601 to 1970
inline constexpr std::int64_t kMaxPages = 60000;

// Stored times to milliseconds since 1970; below 1 gives 0.
std::int64_t chromium_ms(std::int64_t microseconds_since_1601);
std::int64_t firefox_ms(std::int64_t microseconds_since_1970);

// An http or https address of at most 4096 bytes.
bool address_ok(std::string_view url);
// At most 512 characters.
std::string cut_title(std::string_view title);
// The site's host, lower-cased, or nothing when it isn't a plain host name.
std::optional<std::string> site_host(std::string_view url);

// A search engine's short id from its name or Firefox id, or from its address's host.
std::optional<std::string> search_by_name(std::string_view name);
std::optional<std::string> search_by_host(std::string_view host);

}  // namespace uxa
