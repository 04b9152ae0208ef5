// What Windows says about the person's language, keyboard, time zone and wallpaper.
// Raw readings only; their Linux names are decided above the seam.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

// GetUserDefaultLocaleName ("en-US"); nothing when it fails or gives an empty name.
std::optional<std::string> user_locale_name();
// GetKeyboardLayoutNameW: the active layout's id, eight hex digits; nothing when it fails.
std::optional<std::string> keyboard_layout_name();
// The time zone key name from GetDynamicTimeZoneInformation; empty when Windows gives none.
std::string time_zone_key_name();
// ICU's mapping of a Windows time zone for the world (ucal_getTimeZoneIDForWindowsID with no
// region); nothing when ICU, its function or a mapping is missing.
std::optional<std::string> icu_zone_for_windows(std::string_view windows_zone);
// SystemParametersInfoW(SPI_GETDESKWALLPAPER); empty when none is set or the call fails.
std::string desk_wallpaper();

}  // namespace uxa::os
