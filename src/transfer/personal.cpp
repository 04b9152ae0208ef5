/*
 * Gathers the person's region, look and Wi-Fi network names from Windows into a Personal record,
 * and turns that record to and from JSON. The Linux names in Region are derived from the Windows
 * names read just before them.
 */
#include "transfer/personal.h"

#include <cstdio>

#include "os/env.h"
#include "os/files.h"
#include "os/region.h"
#include "runner/runner.h"
#include "transfer/wifi.h"

namespace uxa {

namespace {

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char* kDwm = "Software\\Microsoft\\Windows\\DWM";

}  // namespace

// The desktop's named file counts only while it still exists; otherwise Windows' transcoded copy
// under APPDATA is tried, and without APPDATA there is nothing.
std::optional<std::string> current_wallpaper() {
    std::string set = os::desk_wallpaper();
    if (!set.empty() && os::file_exists(set)) return set;
    // A wallpaper from a photo app or a slideshow is only kept as Windows' own copy.
    if (auto appdata = os::env("APPDATA")) {
        std::string copy = os::join_path(*appdata, "Microsoft\\Windows\\Themes\\TranscodedWallpaper");
        if (os::file_exists(copy)) return copy;
    }
    return std::nullopt;
}

Personal Personal::read(const Fields& f) {
    return {f.get<Region>("region"), f.get<Look>("look"), f.get<std::vector<std::string>>("wifi")};
}

Json Personal::write() const {
    Json j = Json::object();
    j["region"] = region.write();
    j["look"] = look.write();
    j["wifi"] = wifi;
    return j;
}

std::string accent_text(std::uint32_t accent_color) {
    char buf[8];
    // Low byte first: 0x00D77800 gives "#0078d7" and the top byte is dropped; buf holds the seven
    // characters and the terminator.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", accent_color & 0xFF, (accent_color >> 8) & 0xFF,
                  (accent_color >> 16) & 0xFF);
    return buf;
}

Personal survey_personal() {
    Personal p;
    Region& r = p.region;
    r.windows_locale = os::user_locale_name().value_or("en-US");
    r.windows_keyboard = os::keyboard_layout_name().value_or("00000409");
    r.windows_timezone = os::time_zone_key_name();
    r.locale = linux_locale(r.windows_locale);
    r.keyboard = linux_keyboard(r.windows_keyboard);
    r.timezone = iana_timezone(r.windows_timezone);

    // A missing value compares unequal to zero, so light is the default.
    p.look.dark = reg_dword(os::RegRoot::current_user, kPersonalize, "AppsUseLightTheme") == 0u;
    if (auto accent = reg_dword(os::RegRoot::current_user, kDwm, "AccentColor")) p.look.accent = accent_text(*accent);
    p.look.wallpaper = current_wallpaper();

    p.wifi = wifi_names(wifi_profiles(false));
    return p;
}

}  // namespace uxa
