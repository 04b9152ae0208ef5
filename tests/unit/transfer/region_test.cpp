// Windows' region names translated to Linux ones, checked by cases and
// against Debian's own lists of locales, keyboard layouts and time zones.
#include <gtest/gtest.h>

#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>
#include <sstream>

#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {
namespace {

TEST(LinuxLocale, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "en_US.UTF-8"},       {"sr-Latn-RS", "sr_RS.UTF-8@latin"}, {"zh-Hans-CN", "zh_CN.UTF-8"},
        {"es-419", "es_ES.UTF-8"},      {"de", "de_DE.UTF-8"},               {"fr-CA", "fr_CA.UTF-8"},
        {"sr-Cyrl-RS", "sr_RS.UTF-8"},  {"uz-Latn-UZ", "uz_UZ.UTF-8"},       {"sr", "sr_SR.UTF-8"},
        {"en", "en_US.UTF-8"},          {"EN_gb", "en_GB.UTF-8"},            {"sr-latn-rs", "sr_RS.UTF-8@latin"},
        {"sr-Latn", "sr_SR.UTF-8"},     {"pt-BR", "pt_BR.UTF-8"},            {"ca-ES-valencia", "ca_ES.UTF-8"},
    };
    for (auto [windows, linux_name] : cases) EXPECT_EQ(linux_locale(windows), linux_name) << windows;
}

TEST(LinuxKeyboard, Cases) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"00000409", "us", ""},  {"0000080a", "latam", ""}, {"00000C09", "us", ""},     {"00010407", "de", ""},
        {"0001041F", "tr", "f"}, {"0001041f", "tr", "f"},   {"00000c0c", "ca", "fr-legacy"},
        {"00010416", "br", ""},  {"00000813", "be", ""},    {"00050409", "us", ""},     {"409", "us", ""},
        {"", "us", ""},          {"0000041A", "hr", ""},    {"0002041A", "hr", ""},
    };
    for (auto [id, layout, variant] : cases) {
        Keyboard k = linux_keyboard(id);
        EXPECT_EQ(k.layout, layout) << id;
        EXPECT_EQ(k.variant, variant) << id;
    }
}

TEST(Accent, LowestByteIsRedAndTheTopByteIsDropped) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xFF1A84E8u, "#e8841a"}, {0x001A84E8u, "#e8841a"}, {0x00000000u, "#000000"}, {0xABFFFFFFu, "#ffffff"},
        {0x00563412u, "#123456"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(accent_text(value), text);
}

// Debian's XKB rules: every layout and every layout's variant the table names exists.
TEST(KeyboardOracle, EveryRowExistsInXkbRules) {
    std::ifstream f("/usr/share/X11/xkb/rules/evdev.lst");
    ASSERT_TRUE(f) << "xkb-data is not installed";
    std::set<std::string> layouts, variants;
    std::string section;
    for (std::string line; std::getline(f, line);) {
        if (line.starts_with("! ")) section = line.substr(2);
        std::istringstream in(line);
        std::string a, b;
        in >> a >> b;
        if (section == "layout" && !a.empty() && a != "!") layouts.insert(a);
        if (section == "variant" && !a.empty() && a != "!") variants.insert(b.substr(0, b.size() - 1) + "/" + a);
    }
    ASSERT_EQ(keyboard_table().size(), 68u);
    for (const auto& row : keyboard_table()) {
        EXPECT_TRUE(layouts.contains(std::string(row.layout))) << row.id << " " << row.layout;
        if (!row.variant.empty()) {
            EXPECT_TRUE(variants.contains(std::string(row.layout) + "/" + std::string(row.variant)))
                << row.id << " " << row.layout << "/" << row.variant;
        }
    }
}

// The UTF-8 locales glibc supports, each as "ll_CC.UTF-8[@modifier]": a line
// "sr_RS@latin UTF-8" names the same locale as "sr_RS.UTF-8@latin".
std::set<std::string> supported_locales() {
    std::ifstream f("/usr/share/i18n/SUPPORTED");
    std::set<std::string> out;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string name, charset;
        in >> name >> charset;
        if (charset != "UTF-8") continue;
        if (name.find('.') == std::string::npos) name.insert(std::min(name.find('@'), name.size()), ".UTF-8");
        out.insert(name);
    }
    return out;
}

// Every Windows locale name ICU knows goes through the rule; the names that glibc
// doesn't support are written to a list (the rule's reach), and the common ones
// must all be supported.
TEST(LocaleOracle, IcuLocalesAgainstGlibcSupported) {
    auto supported = supported_locales();
    ASSERT_FALSE(supported.empty()) << "the locales package is not installed";
    std::vector<std::string> missing;
    int total = 0, bare = 0;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        std::string name = uloc_getAvailable(i);
        replace_all(name, "_", "-");
        ++total;
        std::string linux_name = linux_locale(name);
        EXPECT_TRUE(linux_name.ends_with(".UTF-8") || linux_name.ends_with(".UTF-8@latin")) << name;
        if (!supported.contains(linux_name)) {
            missing.push_back(name + " -> " + linux_name);
            if (name.find('-') == std::string::npos) ++bare;
        }
    }
    std::ofstream list(std::filesystem::temp_directory_path() / "uxa-locales-not-supported.txt");
    list << "ICU names: " << total << ", not in SUPPORTED: " << missing.size() << " (bare languages " << bare
        << ")\n";
    for (const auto& m : missing) list << m << "\n";
    for (const char* common : {"en-US", "en-GB", "de-DE", "fr-FR", "fr-CA", "es-ES", "es-MX", "it-IT", "pt-BR",
                               "pt-PT", "nl-NL", "pl-PL", "ru-RU", "ja-JP", "ko-KR", "zh-CN", "zh-Hans-CN",
                               "sr-Latn-RS", "sr-Cyrl-RS", "tr-TR", "sv-SE", "uk-UA", "de", "fr", "en"})
        EXPECT_TRUE(supported.contains(linux_locale(common))) << common << " -> " << linux_locale(common);
}

// Every Windows zone that ICU maps gives a zone that tzdata has.
TEST(ZoneOracle, EveryMappedWindowsZoneExistsInZoneinfo) {
    test::SimPc pc;
    std::set<std::string> windows_zones;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* zones = ucal_openTimeZones(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    while (const char* id = uenum_next(zones, nullptr, &status)) {
        std::u16string iana = utf8_to_utf16(id);
        UChar win[128];
        UErrorCode s = U_ZERO_ERROR;
        int32_t n = ucal_getWindowsTimeZoneID(reinterpret_cast<const UChar*>(iana.data()),
                                              static_cast<int32_t>(iana.size()), win, 128, &s);
        if (n > 0 && U_SUCCESS(s))
            windows_zones.insert(utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(win), n)));
    }
    uenum_close(zones);
    ASSERT_GT(windows_zones.size(), 100u);
    for (const auto& w : windows_zones) {
        std::string iana = iana_timezone(w);
        if (w != "UTC") {
            EXPECT_NE(iana, "Etc/UTC") << w << " is mapped by ICU, so it shouldn't fall back";
        }
        EXPECT_TRUE(std::filesystem::is_regular_file("/usr/share/zoneinfo/" + iana)) << w << " -> " << iana;
    }
    EXPECT_EQ(iana_timezone("W. Europe Standard Time"), "Europe/Berlin");
    EXPECT_EQ(iana_timezone("No Such Standard Time"), "Etc/UTC");
    EXPECT_EQ(iana_timezone(""), "Etc/UTC");
    EXPECT_TRUE(std::filesystem::is_regular_file("/usr/share/zoneinfo/Etc/UTC"));
}

}  // namespace
}  // namespace uxa
