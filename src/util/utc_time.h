// Seconds since 1970 as ISO 8601 UTC text ("2026-12-11T22:50:00Z").
#pragma once

#include <cstdint>
#include <string>

namespace uxa {

std::string utc_text(std::int64_t unix_seconds);

}  // namespace uxa
