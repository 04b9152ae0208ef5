// Windows' upper-case table on the simulated PC: ICU's simple upper-case
// mapping (one code point to one, never ß to SS), kept only where it goes
// both ways (the upper-case letter's own lower case is the letter), applied
// to each UTF-16 code unit, so a character outside the BMP stays as it is.
// So ς, ı, ſ and µ stay themselves, as in Windows' table: over the whole BMP
// this gives exactly the 1163 pairs Wine's LCMapStringEx gives.
#include "os/names.h"

#include <unicode/uchar.h>

#include "util/text.h"

namespace uxa::os {

std::string name_key(std::string_view name) {
    std::u16string units = utf8_to_utf16(name);
    for (char16_t& u : units) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        UChar32 upper = u_toupper(u);
        if (upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF) && u_tolower(upper) == u)
            u = static_cast<char16_t>(upper);
    }
    return utf16_to_utf8(units);
}

}  // namespace uxa::os
