// What Uxa's installer accepts. It reads "autoinstall.yaml" long after Windows
// was shrunk, and an answer it refuses stops the install half done; so every
// answer Setup writes for it comes through here. The window's order builder
// refuses what can't be accepted before anything changes, the worker refuses an
// order holding it before its first change, and the settings step writes only
// accepted values. The page's own checks are generated from the same lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account.h"
#include "records/order.h"
#include "records/region.h"
#include "util/json.h"

namespace uxa {

// ---- the account

// Nothing when every rule holds; otherwise the sentence of the first broken one:
// full name (commas, colons and controls; noncharacters; direction overrides),
// user name, a user name the system keeps, computer name, password.
std::optional<std::string> check_account(const InstallArgs& args);
// The same rules for an order's account, whose password is a hash by then.
std::optional<std::string> check_account_names(const Account& account);
// Why the worker must not start on this order, if it must not.
std::optional<std::string> refused_in_order(const Plan& order);
// A character (Unicode scalar value) that a full name may not hold.
bool refused_name_character(char32_t c);
// A user name the installer or the system keeps for itself.
bool reserved_user_name(std::string_view name);

// ---- time zones

// A zone of tzdata as it is, a link ("Asia/Calcutta") as the zone it names
// ("Asia/Kolkata"); nothing for a name tzdata doesn't know.
std::optional<std::string> canonical_zone(std::string_view name);
// The zone the installer is given: canonical_zone, or "Etc/UTC".
std::string installer_zone(std::string_view name);

// ---- locales

// A locale Debian supports ("ll_CC.UTF-8", maybe with "@modifier").
bool supported_locale(std::string_view name);
// The nearest supported locale: language and region (with "@latin" when asked),
// then without the modifier, then the language's main locale, then en_US.UTF-8.
std::string nearest_locale(std::string_view language, std::string_view region, bool latin);
// The locale the installer is given: the name when it is supported, else en_US.UTF-8.
std::string installer_locale(std::string_view name);

// ---- keyboards

// Windows layout id -> XKB layout and variant.
struct KeyboardRow {
    std::string_view id;
    std::string_view layout;
    std::string_view variant;
};
// The known Windows layouts, in lookup order.
const std::vector<KeyboardRow>& keyboard_table();
// A layout that can't type Latin letters (Cyrillic, Greek, Arabic, ...).
bool non_latin_keyboard(const Keyboard& keyboard);

// The installer's keyboard answer. A layout without Latin letters comes second,
// after a Latin one, with a key to switch: a password typed in Latin letters
// can be typed at the first sign-in too.
struct KeyboardAnswer {
    std::string layout;
    std::string variant;
    std::optional<std::string> toggle;
};
KeyboardAnswer installer_keyboard(const Keyboard& keyboard);

// ---- YAML

// JSON text (which YAML reads) with every character a YAML reader would refuse,
// fold or drop escaped: whatever isn't printable in YAML (C0, DEL, C1, U+FFFE,
// U+FFFF), and U+0085, U+2028, U+2029 and U+FEFF.
std::string yaml_text(const Json& value);

}  // namespace uxa
