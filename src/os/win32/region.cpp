/*
 * Reads the user's regional settings: locale name, keyboard layout name, time zone key name and
 * desktop wallpaper path. It also maps a Windows time zone name to an ICU zone through the ICU
 * copy in System32, loaded only for that call. Each function gives nullopt or an empty string when
 * Windows reports failure.
 */
#include "os/region.h"

#include <windows.h>

#include <cstdint>

#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::string> user_locale_name() {
    // 85 is LOCALE_NAME_MAX_LENGTH, the longest locale name with its terminator.
    wchar_t buf[85] = {};
    // The count includes the terminator: an empty name is no answer either.
    if (GetUserDefaultLocaleName(buf, 85) <= 1) return std::nullopt;
    return win::narrow(buf);
}

std::optional<std::string> keyboard_layout_name() {
    // Nine characters hold the eight hex digits of a layout name and its terminator.
    wchar_t buf[9] = {};
    if (!GetKeyboardLayoutNameW(buf)) return std::nullopt;
    return win::narrow(buf);
}

std::string time_zone_key_name() {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return {};
    // wcsnlen keeps the read inside the 128-character field even if it has no terminator.
    return win::narrow(std::wstring_view(info.TimeZoneKeyName, wcsnlen(info.TimeZoneKeyName, 128)));
}

std::optional<std::string> icu_zone_for_windows(std::string_view windows_zone) {
    // Windows' own ICU (Windows 10 1903 and later); only System32's copy is trusted.
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu) return std::nullopt;
    using Fn = std::int32_t(__cdecl*)(const wchar_t*, std::int32_t, const char*, wchar_t*, std::int32_t, int*);
    auto map = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(icu, "ucal_getTimeZoneIDForWindowsID")));
    std::optional<std::string> out;
    if (map) {
        std::wstring id = win::wide(windows_zone);
        wchar_t result[128] = {};
        int status = 0;
        // No region is given, so ICU's default mapping for the name is used; n is the length of
        // the ICU zone, and a value above 128 means it didn't fit.
        std::int32_t n = map(id.c_str(), static_cast<std::int32_t>(id.size()), nullptr, result, 128, &status);
        // ICU's failures are the positive status codes.
        if (n > 0 && n <= 128 && status <= 0) out = win::narrow(std::wstring_view(result, static_cast<std::size_t>(n)));
    }
    // The result was already copied into out, so the library can be released.
    FreeLibrary(icu);
    return out;
}

std::string desk_wallpaper() {
    wchar_t buf[1024] = {};
    // The buffer size is given in characters, and wcsnlen bounds the read to the buffer.
    if (!SystemParametersInfoW(SPI_GETDESKWALLPAPER, 1024, buf, 0)) return {};
    return win::narrow(std::wstring_view(buf, wcsnlen(buf, 1024)));
}

}  // namespace uxa::os
