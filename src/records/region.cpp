/*
 * Reads and writes Keyboard, Region and Look as JSON objects; Region nests its Keyboard under
 * "keyboard" through Keyboard's own read and write.
 */
#include "records/region.h"

namespace uxa {

Keyboard Keyboard::read(const Fields& f) { return {f.get<std::string>("layout"), f.get<std::string>("variant")}; }

Json Keyboard::write() const {
    Json j = Json::object();
    j["layout"] = layout;
    j["variant"] = variant;
    return j;
}

Region Region::read(const Fields& f) {
    // This aggregate initialiser fills Region positionally, so the six values must keep the order
    // of Region's members, or the strings would land in the wrong fields.
    return {f.get<std::string>("locale"),         f.get<Keyboard>("keyboard"),
            f.get<std::string>("timezone"),       f.get<std::string>("windows_locale"),
            f.get<std::string>("windows_keyboard"), f.get<std::string>("windows_timezone")};
}

Json Region::write() const {
    Json j = Json::object();
    j["locale"] = locale;
    j["keyboard"] = keyboard.write();
    j["timezone"] = timezone;
    j["windows_locale"] = windows_locale;
    j["windows_keyboard"] = windows_keyboard;
    j["windows_timezone"] = windows_timezone;
    return j;
}

Look Look::read(const Fields& f) {
    // accent and wallpaper are read with opt and may be absent; dark is required.
    return {f.get<bool>("dark"), f.opt<std::string>("accent"), f.opt<std::string>("wallpaper")};
}

Json Look::write() const {
    Json j = Json::object();
    j["dark"] = dark;
    j["accent"] = or_null(accent);
    j["wallpaper"] = or_null(wallpaper);
    return j;
}

}  // namespace uxa
