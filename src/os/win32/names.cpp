// Windows' own upper-case table: LCMapStringEx with the invariant locale and
// no linguistic casing uses the file system's rules.
#include "os/names.h"

#include "os/win32/wide.h"

namespace uxa::os {

std::string name_key(std::string_view name) {
    std::wstring w = win::wide(name);
    if (w.empty()) return {};
    std::wstring out(w.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(), static_cast<int>(w.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr, 0);
    // Upper-casing never changes the length; a call that fails leaves the name as it is.
    if (n != static_cast<int>(w.size())) return std::string(name);
    return win::narrow(out);
}

}  // namespace uxa::os
