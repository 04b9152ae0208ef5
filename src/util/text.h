// Text helpers: UTF-8 is the only text form above the OS seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string repair_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// UTF-16 (as code units) <-> UTF-8; lone surrogates become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// The first n Unicode scalar values of valid UTF-8 text.
std::string first_scalars(std::string_view text, std::size_t n);

std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool iends_with_ascii(std::string_view text, std::string_view tail);
// A Windows path below folder (compared without case), with no empty, "." or ".." part
// after it that could climb out again.
bool path_inside(std::string_view path, std::string_view folder);
std::vector<std::string> split(std::string_view text, char sep);
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Unsigned 32-bit decimal with an optional leading '+'; anything else is nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace uxa
