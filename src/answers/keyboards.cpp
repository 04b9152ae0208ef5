// Keyboards: the Windows layouts Setup knows, and the installer's answer for them.
#include <algorithm>
#include <array>

#include "answers/answers.h"

namespace uxa {

namespace {

// Layouts whose plain form types no Latin letters. xkb names 0000043E's "my"
// Malay (Jawi, Arabic); "rs" is Cyrillic unless its variant is "latin".
constexpr std::array<std::string_view, 17> kNonLatin = {"bg", "gr", "ru", "ua", "by", "il", "ara", "ir", "pk",
                                                        "in", "th", "rs", "mk", "ge", "am", "kz", "my"};
// The single Latin layout: the whole answer for an unknown keyboard, and the first of the pair for
// a non-Latin one.
constexpr const char* kLatin = "us";
// Given only when two layouts are answered, so that the person can switch between them.
constexpr const char* kToggle = "alt_shift_toggle";

// A keyboard is known when a table row has its layout and either the same variant, or an id
// starting "0000" while the keyboard has no variant. So {"ch",""} matches "0000100C" as well as
// "00000807". {"de","nodeadkeys"} matches nothing, because no row has that variant and its variant
// isn't empty.
bool known(const Keyboard& k) {
    const auto& rows = keyboard_table();
    return std::any_of(rows.begin(), rows.end(), [&](const KeyboardRow& r) {
        return r.layout == k.layout && (r.variant == k.variant || (r.id.starts_with("0000") && k.variant.empty()));
    });
}

}  // namespace

// Built once on the first call and shared by every caller afterward. Several Setup ids share one
// layout and variant pair (be, br, pl and ro each appear twice), so matching here goes by layout
// and variant, never by id.
const std::vector<KeyboardRow>& keyboard_table() {
    static const std::vector<KeyboardRow> rows = {
        {"00000409", "us", ""},
        {"00020409", "us", "intl"},
        {"00010409", "us", "dvorak"},
        {"00030409", "us", "dvorak-l"},
        {"00040409", "us", "dvorak-r"},
        {"00000809", "gb", ""},
        {"00001809", "ie", ""},
        {"00000407", "de", ""},
        {"00000807", "ch", ""},
        {"0000100C", "ch", "fr"},
        {"0000040C", "fr", ""},
        {"0000080C", "be", ""},
        {"00000813", "be", ""},
        {"00000410", "it", ""},
        {"0000040A", "es", ""},
        {"0000080A", "latam", ""},
        {"00000816", "pt", ""},
        {"00000416", "br", ""},
        {"00010416", "br", ""},
        {"00000413", "nl", ""},
        {"0000040B", "fi", ""},
        {"0000041D", "se", ""},
        {"00000414", "no", ""},
        {"00000406", "dk", ""},
        {"0000040F", "is", ""},
        {"00000415", "pl", ""},
        {"00010415", "pl", ""},
        {"00000405", "cz", ""},
        {"0000041B", "sk", ""},
        {"0000040E", "hu", ""},
        {"00000418", "ro", ""},
        {"00010418", "ro", ""},
        {"00000402", "bg", ""},
        {"00000408", "gr", ""},
        {"00000419", "ru", ""},
        {"00000422", "ua", ""},
        {"00000423", "by", ""},
        {"0000041F", "tr", ""},
        {"0001041F", "tr", "f"},
        {"0000040D", "il", ""},
        {"00000401", "ara", ""},
        {"00000429", "ir", ""},
        {"00000420", "pk", ""},
        {"00000439", "in", ""},
        {"00000411", "jp", ""},
        {"00000412", "kr", ""},
        {"00000804", "cn", ""},
        {"00000404", "tw", ""},
        {"0000041E", "th", ""},
        {"0000042A", "vn", ""},
        {"0000041A", "hr", ""},
        {"00000424", "si", ""},
        {"0000081A", "rs", "latin"},
        {"00000C1A", "rs", ""},
        {"00000425", "ee", ""},
        {"00000426", "lv", ""},
        {"00000427", "lt", ""},
        {"00001009", "ca", ""},
        {"00011009", "ca", "multix"},
        {"00000C0C", "ca", "fr-legacy"},
        {"0000042F", "mk", ""},
        {"0000041C", "al", ""},
        {"00000437", "ge", ""},
        {"0000042B", "am", ""},
        {"0000043F", "kz", ""},
        {"00000421", "id", ""},
        {"0000043E", "my", ""},
        {"00000464", "ph", ""},
    };
    return rows;
}

// Looks only at the kNonLatin list, not at the table. {"rs","latin"} counts as Latin and {"rs",""}
// does not.
bool non_latin_keyboard(const Keyboard& keyboard) {
    return std::find(kNonLatin.begin(), kNonLatin.end(), keyboard.layout) != kNonLatin.end() &&
           keyboard.variant != "latin";
}

// Three outcomes. An unknown keyboard gives "us" with no toggle, a known Latin one passes through
// unchanged, and a non-Latin one becomes a pair: {"ru",""} gives layout "us,ru", variant "," and
// alt_shift_toggle.
KeyboardAnswer installer_keyboard(const Keyboard& keyboard) {
    // Unknown keyboards such as {"xx",""} or {"de","nodeadkeys"} fall back to plain "us" with an
    // empty variant.
    if (!known(keyboard)) return {kLatin, "", std::nullopt};
    if (!non_latin_keyboard(keyboard)) return {keyboard.layout, keyboard.variant, std::nullopt};
    // As many variant parts as layout parts: the Latin layout's is its default.
    return {std::string(kLatin) + "," + keyboard.layout, "," + keyboard.variant, kToggle};
}

}  // namespace uxa
