// Reading the browsers' own small files: text read whole up to a bound, so a
// huge file can't take the memory; and whether a name is a plain file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace uxa {

inline constexpr std::uint64_t kMaxTextFile = 64ull << 20;

// At most kMaxTextFile bytes; a longer file is cut there.
std::expected<std::string, std::string> read_text_file(std::string_view path);
// The file parsed as JSON, or nothing (missing, cut, or not JSON).
std::optional<Json> read_json_file(std::string_view path);
// A plain file in folder (not a folder, not a link), the name matched as Windows would.
bool plain_file_in(std::string_view folder, std::string_view name);

}  // namespace uxa
