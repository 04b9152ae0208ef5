// UTF-8 <-> UTF-16 at the Windows API boundary, and system error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "util/text.h"

namespace uxa::os::win {

inline std::wstring wide(std::string_view text) {
    std::u16string u = utf8_to_utf16(text);
    return std::wstring(u.begin(), u.end());
}

inline std::string narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's own description of an error code, one line.
std::string error_text(DWORD code);
inline std::string last_error() { return error_text(GetLastError()); }

// Long paths: "\\?\" before absolute drive paths.
std::wstring long_path(std::string_view path);

}  // namespace uxa::os::win
