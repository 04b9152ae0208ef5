// The personal survey on a real Windows API implementation. Under Wine some
// values are missing and fall back: Wine 8 has no icu.dll, so the time zone is
// Etc/UTC; its values are printed so a run shows which ones fell back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>

#include "os/region.h"
#include "os/wlan.h"
#include "transfer/personal.h"

namespace uxa {
namespace {

bool hex8(const std::string& id) {
    if (id.size() != 8) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

TEST(PersonalSeam, SurveyRunsAndFallsBackWhereWindowsHasNoValue) {
    Personal p = survey_personal();
    std::cout << "personal survey: " << dump_compact(p.write()) << "\n";
    EXPECT_FALSE(p.region.windows_locale.empty());
    EXPECT_EQ(p.region.locale, linux_locale(p.region.windows_locale));
    EXPECT_TRUE(hex8(p.region.windows_keyboard)) << p.region.windows_keyboard;
    EXPECT_EQ(p.region.keyboard, linux_keyboard(p.region.windows_keyboard));
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu || p.region.windows_timezone.empty()) {
        EXPECT_EQ(p.region.timezone, "Etc/UTC");
    } else {
        EXPECT_NE(p.region.timezone.find('/'), std::string::npos) << p.region.timezone;
    }
    if (icu) FreeLibrary(icu);
    EXPECT_EQ(p.look.accent.value_or("#000000").size(), 7u);
    EXPECT_NE(p.look.wallpaper, std::string());
}

TEST(PersonalSeam, WlanWithAndWithoutKeysNeverFails) {
    auto without = os::wlan_profile_texts(false);
    auto with = os::wlan_profile_texts(true);
    std::cout << "Wi-Fi profiles: " << without.size() << " without keys, " << with.size() << " with\n";
    EXPECT_EQ(without.size(), with.size());
}

}  // namespace
}  // namespace uxa
