// The default search engine of a profile, as a short id ("duckduckgo").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace uxa {

std::optional<std::string> chromium_search(const std::string& profile_dir);
std::optional<std::string> firefox_search(const std::string& profile_dir);

// The JSON inside a "mozLz40\0" file's bytes, or nothing.
std::optional<Json> read_mozlz4(std::string_view bytes);

}  // namespace uxa
