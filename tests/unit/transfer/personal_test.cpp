// The personal survey, the Wi-Fi list and the account picture on simulated PCs.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <filesystem>

#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "transfer/picture.h"
#include "transfer/wifi.h"

namespace uxa {
namespace {

// The simulated PC's registry is a JSON object keyed by full key path. DarkOnlyWithLightThemeOff
// replaces this key with an empty object so that only AppsUseLightTheme, set per case, decides the
// theme.
const char* kPersonalize = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Emptying this key leaves no colour value to read, so the survey reports no accent.
const char* kDwm = "HKCU\\Software\\Microsoft\\Windows\\DWM";
// The base machine's account SID. The picture tests name ready files and folders after it, and
// account_sid() must return it.
const char* kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(PersonalSurvey, ReadsTheBaseMachine) {
    test::SimPc pc;
    Personal p = survey_personal();
    EXPECT_EQ(p.region.windows_locale, "pt-BR");
    EXPECT_EQ(p.region.locale, "pt_BR.UTF-8");
    EXPECT_EQ(p.region.windows_keyboard, "00000416");
    EXPECT_EQ(p.region.keyboard, (Keyboard{"br", ""}));
    EXPECT_EQ(p.region.windows_timezone, "E. South America Standard Time");
    EXPECT_EQ(p.region.timezone, "America/Sao_Paulo");
    EXPECT_TRUE(p.look.dark);
    EXPECT_EQ(p.look.accent, "#e8841a");
    EXPECT_EQ(p.look.wallpaper, "C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png");
    // Home seen through both adapters comes once; the enterprise and open networks don't come.
    EXPECT_EQ(p.wifi, (std::vector<std::string>{"Casa Lima", "Praia"}));
    // The survey must survive its own record text: writing it compactly and reading it back yields
    // an equal Personal.
    EXPECT_EQ(read_record<Personal>(dump_compact(p.write())).value(), p);
}

// Faults make the named Windows calls fail in the simulation. With locale, keyboard and zone all
// gone, each field takes its fallback: en-US and 00000409 on the Windows side, en_US.UTF-8, us and
// Etc/UTC on the Linux side, and an empty Windows zone name.
TEST(PersonalSurvey, FallsBackWhereWindowsGivesNothing) {
    test::SimPc pc("plain-look");
    pc.edit([](Json& j) {
        j["faults"]["fail"]["GetUserDefaultLocaleName"] = "failed";
        j["faults"]["fail"]["GetKeyboardLayoutNameW"] = "failed";
        j["region"].erase("timezone");
    });
    Personal p = survey_personal();
    // Region's fields run locale, keyboard, timezone, then the Windows locale, keyboard id and
    // zone name, as in sample_region elsewhere.
    EXPECT_EQ(p.region, (Region{"en_US.UTF-8", {"us", ""}, "Etc/UTC", "en-US", "00000409", ""}));
    // The plain-look preset gives a light theme, no accent and no wallpaper.
    EXPECT_EQ(p.look, (Look{false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(p.wifi.empty());
}

TEST(PersonalSurvey, LocaleFallsBackForAMissingOrEmptyName) {
    test::SimPc pc;
    // Only a non-empty string counts as a name. An empty string, null, a number or an object all
    // read as missing and fall back to en-US.
    const Json cases[] = {Json(""), Json(nullptr), Json(1033), Json::object()};
    for (const auto& value : cases) {
        pc.edit([&](Json& j) { j["region"]["locale"] = value; });
        Personal p = survey_personal();
        EXPECT_EQ(p.region.windows_locale, "en-US") << value.dump();
        EXPECT_EQ(p.region.locale, "en_US.UTF-8") << value.dump();
    }
}

// Without ICU the Linux zone falls back to Etc/UTC, while the Windows zone name is still read as
// on the base machine.
TEST(PersonalSurvey, WithoutIcuTheZoneIsUtc) {
    test::SimPc pc("no-icu");
    EXPECT_EQ(survey_personal().region.timezone, "Etc/UTC");
    EXPECT_EQ(survey_personal().region.windows_timezone, "E. South America Standard Time");
}

TEST(PersonalSurvey, DarkOnlyWithLightThemeOff) {
    test::SimPc pc;
    // Dark only when AppsUseLightTheme is the number 0. A missing value, 1, or the string "0" all
    // give a light theme.
    const std::pair<Json, bool> cases[] = {{Json(nullptr), false}, {Json(1), false}, {Json(0), true},
                                           {Json("0"), false}};
    for (const auto& [value, dark] : cases) {
        pc.edit([&](Json& j) {
            // The key is reset to empty each round, so a value from the previous case never
            // lingers.
            j["registry"][kPersonalize] = Json::object();
            if (!value.is_null()) j["registry"][kPersonalize]["AppsUseLightTheme"] = value;
        });
        EXPECT_EQ(survey_personal().look.dark, dark) << value.dump();
    }
    pc.edit([](Json& j) { j["registry"][kDwm] = Json::object(); });
    EXPECT_EQ(survey_personal().look.accent, std::nullopt);
}

TEST(PersonalSurvey, WallpaperFallsBackToWindowsCopy) {
    test::SimPc pc;
    const std::string copy = "C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Themes\\TranscodedWallpaper";
    // A JPEG-signed copy sits where Windows keeps its transcoded wallpaper. A named wallpaper that
    // is missing, empty or null falls back to that copy, while a named file that exists wins.
    pc.put_file(copy, "\xFF\xD8\xFF Windows' copy");
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {Json("C:\\Users\\Ana\\Pictures\\gone.jpg"), copy},
        {Json(""), copy},
        {Json(nullptr), copy},
        {Json("C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png"), "C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png"},
    };
    for (const auto& [set, found] : cases) {
        pc.edit([&](Json& j) { j["desktop"]["wallpaper"] = set; });
        EXPECT_EQ(survey_personal().look.wallpaper, found) << set.dump();
    }
    // With the copy removed and no wallpaper named, nothing is left, so the wallpaper is nullopt.
    std::filesystem::remove(pc.host(copy));
    pc.edit([](Json& j) { j["desktop"]["wallpaper"] = ""; });
    EXPECT_EQ(survey_personal().look.wallpaper, std::nullopt);
}

TEST(WifiProfiles, KeysOnlyWhenAskedAndOnlyPersonalNetworks) {
    test::SimPc pc;
    auto without = wifi_profiles(false);
    auto with = wifi_profiles(true);
    // Two profiles, though the base machine lists more: the second adapter's Casa Lima and the
    // non-personal networks are dropped.
    ASSERT_EQ(without.size(), 2u);
    ASSERT_EQ(with.size(), 2u);
    EXPECT_EQ(wifi_names(with), (std::vector<std::string>{"Casa Lima", "Praia"}));
    // Without keys, no profile text may hold either passphrase. With keys, each keyMaterial
    // appears in the same order as the names.
    for (const auto& p : without) {
        EXPECT_EQ(p.find("maracuja-42-doce"), std::string::npos);
        EXPECT_EQ(p.find("sol-e-mar-77"), std::string::npos);
    }
    EXPECT_NE(with[0].find("<keyMaterial>maracuja-42-doce</keyMaterial>"), std::string::npos);
    EXPECT_NE(with[1].find("<keyMaterial>sol-e-mar-77</keyMaterial>"), std::string::npos);

    // A failing WlanOpenHandle gives an empty list rather than an error. So does a machine with no
    // wireless interfaces.
    pc.edit([](Json& j) { j["faults"]["fail"]["WlanOpenHandle"] = "The service is not running."; });
    EXPECT_TRUE(wifi_profiles(true).empty());
    pc.edit([](Json& j) {
        j["faults"]["fail"].erase("WlanOpenHandle");
        j["wlan"]["interfaces"] = Json::array();
    });
    EXPECT_TRUE(wifi_profiles(false).empty());
}

TEST(WifiProfiles, AuthenticationAndNames) {
    // Builds a minimal profile whose authentication sits under MSM, security and authEncryption,
    // the path personal_network reads.
    auto profile = [](std::string auth, std::string name) {
        return "<WLANProfile>" + name + "<MSM><security><authEncryption><authentication>" + auth +
               "</authentication></authEncryption></security></MSM></WLANProfile>";
    };
    // Only the PSK and SAE kinds count as personal. They match without regard to case and after
    // surrounding whitespace is trimmed. WPA2, enterprise, open, shared and empty do not count.
    const std::pair<std::string, bool> cases[] = {
        {"WPA2PSK", true}, {"wpapsk", true}, {" WPA3SAE\n", true}, {"WPA2", false}, {"WPA3ENT", false},
        {"open", false},   {"shared", false}, {"", false},
    };
    for (const auto& [auth, taken] : cases) EXPECT_EQ(personal_network(profile(auth, "")), taken) << auth;
    // An authentication tag outside the MSM/security/authEncryption path does not make a personal
    // network.
    EXPECT_FALSE(personal_network("<WLANProfile><authentication>WPA2PSK</WLANProfile>"));
    // Names are trimmed, and a profile with no name tag is skipped. Only a profile's first name
    // tag is used, with its entities decoded.
    EXPECT_EQ(wifi_names({profile("WPA2PSK", "<name> Casa </name>"), profile("WPA2PSK", ""),
                          profile("WPA2PSK", "<name>Café &amp; Co</name><name>second</name>")}),
              (std::vector<std::string>{"Casa", "Café & Co"}));
    // The XML is read once: the page escapes the name itself.
    const std::pair<std::string, std::string> names[] = {
        {"Caf&#233; &lt;5G&gt;", "Café <5G>"},    {"&#xE9;&#XE9;&quot;&apos;", "éé\"'"},
        {"a &amp;amp; b", "a &amp; b"},            {"Tom & Jerry", "Tom & Jerry"},
        {"&bogus; &#; &#0; &#xD800; &#x110000;", "&bogus; &#; &#0; &#xD800; &#x110000;"},
        {"&#128512;", "\xF0\x9F\x98\x80"},     {"end &amp", "end &amp"},
    };
    // Entities are decoded once, so &amp;amp; becomes &amp;. A bare ampersand, an unterminated
    // entity, an unknown name, and references with no digits, to zero, to a surrogate or past
    // U+10FFFF all stay as written. &#128512; becomes its four-byte UTF-8 form.
    for (const auto& [xml, name] : names)
        EXPECT_EQ(wifi_names({profile("WPA2PSK", "<name>" + xml + "</name>")}), std::vector<std::string>{name}) << xml;
}

// Empties both picture folders on construction, so each test sees only the files it places.
struct PictureFolders {
    test::SimPc pc;
    std::string pub = "C:\\Users\\Public\\AccountPictures";
    std::string roaming = "C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\AccountPictures";
    PictureFolders() {
        std::filesystem::remove_all(pc.host(pub));
        std::filesystem::remove_all(pc.host(roaming));
    }
    // Ready pictures go in the public folder under a subfolder named after the SID.
    void ready(const std::string& name, const std::string& bytes) { pc.put_file(pub + "\\" + kSid + "\\" + name, bytes); }
    // Containers go in the roaming folder with both access and modification times set to mtime, so
    // the newest-first choice can be driven by date.
    void container(const std::string& name, const std::string& bytes, time_t mtime) {
        std::string path = roaming + "\\" + name;
        pc.put_file(path, bytes);
        timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimes(pc.host(path).c_str(), times);
    }
    std::optional<std::string> find() const { return find_account_picture(pub, roaming, std::string(kSid)); }
};

// The smallest text that carries a JPEG start marker and an end marker.
const std::string kJpeg = "\xFF\xD8\xFF" "jpeg" "\xFF\xD9";

TEST(AccountPicture, TheLargestReadySize) {
    PictureFolders f;
    // Ready files are named <SID>-Image<N>.jpg, and the largest N wins (here 1080). An N too big
    // for 32 bits is passed over, and notes.txt is not a picture name.
    f.ready(std::string(kSid) + "-Image32.jpg", kJpeg + "32");
    f.ready(std::string(kSid) + "-Image1080.jpg", kJpeg + "1080");
    f.ready(std::string(kSid) + "-Image448.jpg", kJpeg + "448");
    f.ready(std::string(kSid) + "-Image99999999999.jpg", kJpeg + "too big for 32 bits");
    f.ready("notes.txt", "not a picture");
    EXPECT_EQ(f.find(), kJpeg + "1080");
    // Without a SID the ready folder can't be named, and with no container in the roaming folder
    // there is nothing to find.
    EXPECT_EQ(find_account_picture(f.pub, f.roaming, std::nullopt), std::nullopt);  // no SID, no container
}

TEST(AccountPicture, ContainerWhenNoReadySize) {
    PictureFolders f;
    f.ready(std::string(kSid) + "-Image.jpg", kJpeg);  // no number: passed over
    // The 1800000000 container is newer than the 1700000000 one, so it wins. The 1900000000 file
    // is newest but lacks the .accountpicture-ms ending and is ignored. Its picture is the JPEG
    // after the leading x.
    f.container("old.accountpicture-ms", "x\xFF\xD8\xFF" "old-one\xFF\xD9", 1700000000);
    f.container("new.accountpicture-ms", "x" + kJpeg, 1800000000);
    f.container(".accountpicture-m", "x" + kJpeg + kJpeg, 1900000000);
    EXPECT_EQ(f.find(), kJpeg);  // the newest container's picture
}

// Pictures are read whole: a file past the bound is no picture (a ready size that big
// falls through to the container, as any ready size that can't be read).
TEST(AccountPicture, FilesPastTheBoundAreNoPicture) {
    PictureFolders f;
    // kJpeg plus kPictureLimit filler bytes, plus the leading x, is already past the bound, so
    // nothing is found.
    std::string huge = kJpeg + std::string(kPictureLimit, 'x');
    f.container("a.accountpicture-ms", "x" + huge, 1800000000);
    EXPECT_EQ(f.find(), std::nullopt);
    // 1 + kJpeg.size() + (kPictureLimit - kJpeg.size() - 1) is exactly kPictureLimit bytes, which
    // is still read.
    f.container("a.accountpicture-ms", "x" + kJpeg + std::string(kPictureLimit - kJpeg.size() - 1, 'x'), 1800000000);
    EXPECT_EQ(f.find(), kJpeg);
    f.ready(std::string(kSid) + "-Image448.jpg", huge);
    EXPECT_EQ(f.find(), kJpeg);
}

TEST(AccountPicture, WholeSearchNeedsAppdataAndJpegOrPng) {
    test::SimPc pc;
    // Without a sim preset the search runs on the base machine and finds its picture through the
    // whole path.
    auto picture = account_picture();  // the base machine: its 96-pixel PNG
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->kind, "png");
    EXPECT_EQ(account_sid(), kSid);

    std::string bmp_folder = std::string("C:\\Users\\Public\\AccountPictures\\") + kSid;
    // Replaces the ready folder with a BMP alone. The roaming container is still in place, yet no
    // picture results.
    std::filesystem::remove_all(pc.host(bmp_folder));
    pc.put_file(bmp_folder + "\\" + kSid + "-Image448.bmp", "BM not used");
    EXPECT_FALSE(account_picture());  // a BMP is found but not used

    // With APPDATA unset even a ready JPEG gives nothing. Once APPDATA is restored, a picture is
    // found again.
    std::string appdata = std::getenv("APPDATA");
    ::unsetenv("APPDATA");
    std::filesystem::remove_all(pc.host(bmp_folder));
    pc.put_file(bmp_folder + "\\" + kSid + "-Image448.jpg", kJpeg);
    EXPECT_FALSE(account_picture());
    ::setenv("APPDATA", appdata.c_str(), 1);
    EXPECT_TRUE(account_picture());

    pc.edit([](Json& j) { j["user"].erase("sid"); });  // whoami fails: only the container is searched
    ASSERT_TRUE(account_picture());
    // The container's picture is a PNG, unlike the ready JPEG, which shows the container was used.
    EXPECT_EQ(account_picture()->kind, "png");
}

}  // namespace
}  // namespace uxa
