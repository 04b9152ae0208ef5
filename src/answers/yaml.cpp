// The installer's YAML reader refuses DEL and the C1 controls ("unacceptable
// character") and folds U+0085, U+2028 and U+2029 into spaces; a U+FEFF inside
// a text may be taken for a byte order mark. JSON's writer escapes only C0.
#include <cstdio>

#include "answers/answers.h"

namespace uxa {

namespace {

void escape(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
}

}  // namespace

std::string yaml_text(const Json& value) {
    std::string json = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size());
    auto byte = [&](std::size_t i) { return i < json.size() ? static_cast<unsigned char>(json[i]) : 0u; };
    for (std::size_t i = 0; i < json.size(); ++i) {
        unsigned b = byte(i);
        if (b == 0x7F) {  // C0 never stands raw: JSON escapes it
            escape(out, b);
        } else if (b == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            escape(out, byte(i + 1));
            i += 1;
        } else if (b == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
            escape(out, 0x2000 + byte(i + 2) - 0x80);
            i += 2;
        } else if (b == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF) {
            escape(out, 0xFEFF);
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace uxa
