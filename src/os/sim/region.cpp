// The simulated PC's language, keyboard, time zone and wallpaper, from pc.json:
//   "region": {"locale": "pt-BR", "keyboard": "00000416", "timezone": "E. South America Standard Time",
//              "icu": false}     (icu false: no icu.dll, as under Wine 8)
//   "desktop": {"wallpaper": "C:\\Users\\Ana\\Pictures\\beach.jpg"}
// A missing value is a failing call; faults.fail can name the call too. The
// time zone mapping is Debian's ICU, the same data Windows' icu.dll carries.
#include "os/region.h"

#include <unicode/ucal.h>

#include "os/sim/pc.h"
#include "util/text.h"

namespace uxa::os {

namespace {

std::optional<std::string> pc_text(const char* call, const char* object, const char* key) {
    auto pc = sim::load_pc();
    if (!pc || sim::fault(*pc, call)) return std::nullopt;
    const Json& o = (*pc)[object];
    if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return std::nullopt;
    return o[key].get<std::string>();
}

bool icu_present() {
    auto pc = sim::load_pc();
    if (!pc) return true;
    const Json& r = (*pc)["region"];
    return !(r.is_object() && r.contains("icu") && r["icu"] == false);
}

}  // namespace

std::optional<std::string> user_locale_name() {
    auto name = pc_text("GetUserDefaultLocaleName", "region", "locale");
    return name && !name->empty() ? name : std::nullopt;
}

std::optional<std::string> keyboard_layout_name() { return pc_text("GetKeyboardLayoutNameW", "region", "keyboard"); }

std::string time_zone_key_name() {
    return pc_text("GetDynamicTimeZoneInformation", "region", "timezone").value_or("");
}

std::optional<std::string> icu_zone_for_windows(std::string_view windows_zone) {
    if (!icu_present()) return std::nullopt;
    std::u16string id = utf8_to_utf16(windows_zone);
    UChar out[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(id.data()),
                                               static_cast<int32_t>(id.size()), nullptr, out, 128, &status);
    if (n <= 0 || U_FAILURE(status) || n > 128) return std::nullopt;
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n)));
}

std::string desk_wallpaper() {
    return pc_text("SystemParametersInfoW", "desktop", "wallpaper").value_or("");
}

}  // namespace uxa::os
