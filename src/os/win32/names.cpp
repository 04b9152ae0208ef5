// Windows' own upper-case table: LCMapStringEx with the invariant locale and
// no linguistic casing uses the file system's rules. The file system's table
// covers single UTF-16 units only: a surrogate pair is never case-folded.
#include "os/names.h"

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

bool surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string name_key(std::string_view name) {
    std::wstring w = win::wide(name);
    if (w.empty()) return {};
    std::wstring out = w;
    for (std::size_t i = 0; i < w.size();) {
        if (surrogate(w[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < w.size() && !surrogate(w[end])) ++end;
        int len = static_cast<int>(end - i);
        int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data() + i, len, out.data() + i, len, nullptr,
                              nullptr, 0);
        // Upper-casing never changes the length; a call that fails leaves the name as it is.
        if (n != len) return std::string(name);
        i = end;
    }
    return win::narrow(out);
}

}  // namespace uxa::os
