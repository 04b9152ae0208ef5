// The person's region, look and Wi-Fi networks: read from Windows and
// translated into the names Linux uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/region.h"
#include "util/json.h"

namespace uxa {

struct Personal {
    Region region;
    Look look;
    std::vector<std::string> wifi;  // network names, never keys

    static Personal read(const Fields& f);
    Json write() const;
    bool operator==(const Personal&) const = default;
};

// Never fails: every value falls back to a plain default.
Personal survey_personal();

// A wallpaper file bigger than this is left out: it is read whole.
inline constexpr std::uint64_t kWallpaperLimit = 64ull << 20;
// The wallpaper file Windows names now, or Windows' own copy of it; nothing when neither exists.
std::optional<std::string> current_wallpaper();

// Windows locale name ("sr-Latn-RS") -> the nearest locale Debian supports ("sr_RS.UTF-8@latin").
std::string linux_locale(std::string_view windows_locale);
// Windows keyboard layout id ("00000407") -> XKB layout and variant.
Keyboard linux_keyboard(std::string_view layout_id);
// Windows time zone key name -> tzdata's zone (never a link); "Etc/UTC" when ICU has no answer.
std::string iana_timezone(std::string_view windows_zone);
// DWM's AccentColor (0xAABBGGRR) -> "#rrggbb".
std::string accent_text(std::uint32_t accent_color);

}  // namespace uxa
