// YAML readers refuse what isn't printable (C0 but tab and line breaks, DEL,
// C1, surrogates, U+FFFE and U+FFFF: "unacceptable character") and fold U+0085,
// U+2028 and U+2029 into spaces; a U+FEFF inside a text may be taken for a byte
// order mark. JSON's writer escapes only C0, so the rest is escaped here.
#include <cstdio>

#include "answers/answers.h"

namespace uxa {

namespace {

// Characters a YAML reader gives back as they were written when they stand raw.
bool raw_in_yaml(char32_t c) {
    if (c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string yaml_text(const Json& value) {
    // Text that isn't UTF-8 becomes U+FFFD first; what remains decodes cleanly.
    std::string json = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        auto b = static_cast<unsigned char>(json[i]);
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < json.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3F);
        if (raw_in_yaml(c)) {
            out.append(json, i, n);
        } else {
            // Only characters below U+10000 are ever escaped, so one \u does.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
        i += n;
    }
    return out;
}

}  // namespace uxa
