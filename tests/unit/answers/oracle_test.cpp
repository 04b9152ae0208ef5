// What Setup writes for the new system's installer, checked against Debian's own
// files: tzdata.zi for time zones, SUPPORTED for locales, evdev.lst for keyboards.
// The program carries copies of these lists; the tests read the installed ones.
#include <gtest/gtest.h>

#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "answers/answers.h"
#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {
namespace {

struct TzData {
    // Names from the Z lines of tzdata.zi.
    std::set<std::string> zones;
    // From tzdata.zi lines "L target link": the second word is the target and the third is the
    // link. A missing file gives empty sets, which the callers' size assertions catch.
    std::map<std::string, std::string> links;  // link -> target
};

TzData installed_tzdata() {
    std::ifstream f("/usr/share/zoneinfo/tzdata.zi");
    TzData t;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string kind, a, b;
        in >> kind >> a >> b;
        if (kind == "Z") t.zones.insert(a);
        if (kind == "L") t.links[b] = a;
    }
    return t;
}

// Every name of Windows' zones that ICU maps, and ICU's IANA answer for each.
std::map<std::string, std::string> icu_windows_zones() {
    // First pass: every Windows name that ICU maps any IANA id to, with duplicates merged by the
    // map's key. Second pass: ICU's default IANA id for each of those names (no region given). A
    // value stays empty when that lookup fails.
    std::map<std::string, std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* zones = ucal_openTimeZones(&status);
    while (const char* id = uenum_next(zones, nullptr, &status)) {
        std::u16string iana = utf8_to_utf16(id);
        // Names that don't fit 128 UTF-16 units make the call fail and are skipped.
        UChar win[128];
        UErrorCode s = U_ZERO_ERROR;
        int32_t n = ucal_getWindowsTimeZoneID(reinterpret_cast<const UChar*>(iana.data()),
                                              static_cast<int32_t>(iana.size()), win, 128, &s);
        if (n > 0 && U_SUCCESS(s))
            out[utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(win), n))] = "";
    }
    uenum_close(zones);
    for (auto& [windows, iana] : out) {
        std::u16string w = utf8_to_utf16(windows);
        UChar id[128];
        UErrorCode s = U_ZERO_ERROR;
        int32_t n = ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(w.data()),
                                                   static_cast<int32_t>(w.size()), nullptr, id, 128, &s);
        if (n > 0 && U_SUCCESS(s)) iana = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(id), n));
    }
    return out;
}

TEST(ZoneOracle, EveryZoneSetupWritesIsAZoneLineOfTzdata) {
    TzData tz = installed_tzdata();
    ASSERT_GT(tz.zones.size(), 300u) << "tzdata is not installed";
    // installer_zone must return each Z-line name unchanged.
    for (const auto& z : tz.zones) EXPECT_EQ(installer_zone(z), z);
    // Every link, not only the ones ICU gives today: Windows' icu.dll is another ICU.
    for (const auto& [link, target] : tz.links) {
        std::string want = target;
        while (tz.links.contains(want)) want = tz.links.at(want);
        EXPECT_EQ(canonical_zone(link), want) << link;
        // Whatever installer_zone gives for a link must itself be a Z line.
        EXPECT_TRUE(tz.zones.contains(installer_zone(link))) << link;
    }
    EXPECT_EQ(canonical_zone("No/Such_Zone"), std::nullopt);
    // Unknown and empty names fall back to Etc/UTC, which the next line confirms exists in tzdata.
    EXPECT_EQ(installer_zone("No/Such_Zone"), "Etc/UTC");
    EXPECT_EQ(installer_zone(""), "Etc/UTC");
    EXPECT_TRUE(tz.zones.contains("Etc/UTC"));
}

TEST(ZoneOracle, EveryWindowsZoneOfIcuBecomesAZoneLine) {
    // The simulated PC sets UXA_SIM and its environment in this process for the test's duration.
    test::SimPc pc;
    TzData tz = installed_tzdata();
    auto windows = icu_windows_zones();
    // Fails fast if ICU returns far fewer Windows zones than expected.
    ASSERT_GE(windows.size(), 139u);
    int links = 0;
    for (const auto& [w, icu] : windows) {
        std::string zone = iana_timezone(w);
        EXPECT_TRUE(tz.zones.contains(zone)) << w << " -> " << zone;
        // Only "UTC" may map to Etc/UTC; any other zone ICU knows must have its own answer in
        // iana_timezone.
        if (w != "UTC") EXPECT_NE(zone, "Etc/UTC") << w << " is mapped by ICU, so it shouldn't fall back";
        // Counts ICU answers that are tzdata links rather than Z lines; it is only printed, never
        // asserted.
        if (tz.links.contains(icu)) ++links;
    }
    std::printf("Windows zones: %zu, of which ICU gives a tzdata link for %d\n", windows.size(), links);
    const std::pair<const char*, const char*> cases[] = {
        {"India Standard Time", "Asia/Kolkata"},        {"Argentina Standard Time", "America/Argentina/Buenos_Aires"},
        {"Greenland Standard Time", "America/Nuuk"},    {"US Eastern Standard Time", "America/Indiana/Indianapolis"},
        {"Nepal Standard Time", "Asia/Kathmandu"},      {"Myanmar Standard Time", "Asia/Yangon"},
        {"FLE Standard Time", "Europe/Kyiv"},           {"W. Europe Standard Time", "Europe/Berlin"},
        {"No Such Standard Time", "Etc/UTC"},           {"", "Etc/UTC"},
    };
    for (auto [w, zone] : cases) EXPECT_EQ(iana_timezone(w), zone) << w;
}

// The UTF-8 locales glibc supports, each as "ll_CC.UTF-8[@modifier]": a line
// "sr_RS@latin UTF-8" names the same locale as "sr_RS.UTF-8@latin".
std::set<std::string> installed_supported() {
    std::ifstream f("/usr/share/i18n/SUPPORTED");
    // SUPPORTED lines are "name charset", and only UTF-8 ones are kept.
    std::set<std::string> out;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string name, charset;
        in >> name >> charset;
        if (charset != "UTF-8") continue;
        // Normalization for names without a dot: "sr_RS@latin" has its '@' at index 5, so ".UTF-8"
        // goes in there, giving "sr_RS.UTF-8@latin". A name without '@' gets it appended at the
        // end.
        if (name.find('.') == std::string::npos) name.insert(std::min(name.find('@'), name.size()), ".UTF-8");
        out.insert(name);
    }
    return out;
}

TEST(LocaleOracle, EveryIcuLocaleBecomesASupportedOne) {
    auto supported = installed_supported();
    ASSERT_FALSE(supported.empty()) << "the locales package is not installed";
    int total = 0, moved = 0;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        std::string name = uloc_getAvailable(i);
        // ICU's available ids use '_'; they are turned into '-' tags like Windows' before
        // linux_locale is asked.
        replace_all(name, "_", "-");
        ++total;
        std::string linux_name = linux_locale(name);
        EXPECT_TRUE(supported.contains(linux_name)) << name << " -> " << linux_name;
        auto parts = split(name, '-');
        // A locale counts as moved when the result doesn't begin with first part, '_', last part.
        // "sr-Latn-RS" begins with "sr_RS" and is not moved; "es-419" and single-part tags like
        // "de" count as moved. The count is only printed.
        if (parts.size() < 2 || !linux_name.starts_with(parts[0] + "_" + parts.back())) ++moved;
    }
    std::printf("ICU locales: %d, given another country's or language's locale: %d\n", total, moved);
    // Every supported locale passes installer_locale unchanged, and anything unknown becomes
    // en_US.UTF-8.
    for (const auto& s : supported) EXPECT_EQ(installer_locale(s), s);
    EXPECT_EQ(installer_locale("xx_YY.UTF-8"), "en_US.UTF-8");
    EXPECT_EQ(installer_locale(""), "en_US.UTF-8");
}

TEST(LocaleOracle, Cases) {
    // Matching ignores case and the '-' or '_' separator ("EN_gb", "sr-latn-rs"). @latin is added
    // only for a full "sr-Latn-RS"; "sr-Latn" alone and "sr-Latn-ME" get no modifier.
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "en_US.UTF-8"},    {"sr-Latn-RS", "sr_RS.UTF-8@latin"}, {"zh-Hans-CN", "zh_CN.UTF-8"},
        {"es-419", "es_ES.UTF-8"},   {"de", "de_DE.UTF-8"},               {"fr-CA", "fr_CA.UTF-8"},
        {"sr-Cyrl-RS", "sr_RS.UTF-8"}, {"uz-Latn-UZ", "uz_UZ.UTF-8"},     {"sr", "sr_RS.UTF-8"},
        {"en", "en_US.UTF-8"},       {"EN_gb", "en_GB.UTF-8"},            {"sr-latn-rs", "sr_RS.UTF-8@latin"},
        {"sr-Latn", "sr_RS.UTF-8"},  {"pt-BR", "pt_BR.UTF-8"},            {"ca-ES-valencia", "ca_ES.UTF-8"},
        // No supported locale for the country: the language's main one, else en_US.
        {"en-AE", "en_US.UTF-8"},    {"fr-MA", "fr_FR.UTF-8"},            {"pt-AO", "pt_BR.UTF-8"},
        {"de-US", "de_DE.UTF-8"},    {"sr-Latn-ME", "sr_ME.UTF-8"},       {"sr-Latn-BA", "sr_RS.UTF-8"},
        {"qq-ZZ", "en_US.UTF-8"},    {"", "en_US.UTF-8"},                 {"x\"y-\n", "en_US.UTF-8"},
    };
    for (auto [windows, linux_name] : cases) EXPECT_EQ(linux_locale(windows), linux_name) << windows;
}

// The table of each language's main locale: ICU's likely country, a supported
// locale, and no language left out that has one.
TEST(LocaleOracle, MainLocalesAreIcusLikelyCountries) {
    auto supported = installed_supported();
    ASSERT_FALSE(supported.empty()) << "the locales package is not installed";
    std::set<std::string> languages;
    // The language is the part before the first '_' or '.'.
    for (const auto& s : supported) languages.insert(s.substr(0, s.find_first_of("_.")));
    int rows = 0;
    for (const auto& lang : languages) {
        // Both ICU calls share s, so a failure in the first also fails the U_SUCCESS test. "fr",
        // for example, gives a likely tag with country FR, so it expects fr_FR.UTF-8 when that
        // locale is supported.
        char likely[64] = {}, country[8] = {};
        UErrorCode s = U_ZERO_ERROR;
        uloc_addLikelySubtags(lang.c_str(), likely, sizeof likely, &s);
        uloc_getCountry(likely, country, sizeof country, &s);
        std::string main = lang + "_" + country + ".UTF-8";
        std::string want = U_SUCCESS(s) && country[0] && supported.contains(main) ? main : "en_US.UTF-8";
        EXPECT_EQ(nearest_locale(lang, "", false), want) << lang << " (ICU: " << likely << ")";
        // Counts languages with a main locale of their own, plus English, whose own main locale is
        // en_US.
        rows += want != "en_US.UTF-8" || lang == "en";
    }
    EXPECT_GT(rows, 150);
}

struct Xkb {
    // Each variant is stored as "layout/variant".
    std::set<std::string> layouts, variants, options;  // variants as "layout/variant"
};

Xkb installed_xkb() {
    std::ifstream f("/usr/share/X11/xkb/rules/evdev.lst");
    Xkb x;
    std::string section;
    for (std::string line; std::getline(f, line);) {
        // A line "! name" opens a section; that header line itself is skipped below, since its
        // first word is "!".
        if (line.starts_with("! ")) section = line.substr(2);
        std::istringstream in(line);
        std::string a, b;
        in >> a >> b;
        if (a.empty() || a == "!") continue;
        if (section == "layout") x.layouts.insert(a);
        // Variant lines read "variant layout: description", so the second word loses its trailing
        // colon: "v l:" is stored as "l/v".
        if (section == "variant") x.variants.insert(b.substr(0, b.size() - 1) + "/" + a);
        if (section == "option") x.options.insert(a);
    }
    return x;
}

TEST(KeyboardOracle, EveryRowsAnswerExistsInXkbRules) {
    Xkb xkb = installed_xkb();
    ASSERT_FALSE(xkb.layouts.empty()) << "xkb-data is not installed";
    // The keyboard table must have exactly 68 rows.
    ASSERT_EQ(keyboard_table().size(), 68u);
    std::set<std::string> non_latin;
    for (const auto& row : keyboard_table()) {
        Keyboard k = linux_keyboard(row.id);
        KeyboardAnswer a = installer_keyboard(k);
        // Layout and variant are parallel comma-separated lists, one entry per layout, so their
        // counts must match.
        auto layouts = split(a.layout, ',');
        auto variants = split(a.variant, ',');
        ASSERT_EQ(layouts.size(), variants.size()) << row.id;
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            EXPECT_TRUE(xkb.layouts.contains(layouts[i])) << row.id << " " << layouts[i];
            if (!variants[i].empty()) EXPECT_TRUE(xkb.variants.contains(layouts[i] + "/" + variants[i])) << row.id;
        }
        // The toggle is named without xkb's "grp:" prefix, and an answer has one only when it
        // holds two layouts.
        if (a.toggle) EXPECT_TRUE(xkb.options.contains("grp:" + *a.toggle)) << row.id;
        EXPECT_EQ(a.toggle.has_value(), layouts.size() == 2) << row.id;
        // A two-layout answer puts us first and the keyboard's own layout and variant second.
        if (layouts.size() == 2) {
            EXPECT_EQ(layouts[0], "us") << row.id;
            EXPECT_EQ(layouts[1], k.layout) << row.id;
            EXPECT_EQ(variants[1], k.variant) << row.id;
            non_latin.insert(std::string(row.id));
        } else {
            EXPECT_EQ(a.layout, k.layout) << row.id;
            EXPECT_EQ(a.variant, k.variant) << row.id;
        }
    }
    // Exactly these table ids give a two-layout answer.
    EXPECT_EQ(non_latin, (std::set<std::string>{"00000402", "00000408", "00000419", "00000422", "00000423", "0000040D",
                                                "00000401", "00000429", "00000420", "00000439", "0000041E", "00000C1A",
                                                "0000042F", "00000437", "0000042B", "0000043F", "0000043E"}));
    // A variant of a non-Latin language's id falls back to its plain layout, and is switched too.
    EXPECT_EQ(installer_keyboard(linux_keyboard("00010419")).layout, "us,ru");
    // Anything Setup doesn't know is the US layout.
    EXPECT_EQ(installer_keyboard({"", ""}).layout, "us");
    // A layout and variant pair that is not produced from the table gets the US layout, even when
    // the layout exists.
    EXPECT_EQ(installer_keyboard({"ru", "phonetic"}).layout, "us");
    EXPECT_EQ(installer_keyboard({"zz", ""}).layout, "us");
}

}  // namespace
}  // namespace uxa
