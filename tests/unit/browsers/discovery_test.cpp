// Finding browsers and profiles on simulated PCs laid out as Windows keeps them.
#include <gtest/gtest.h>

#include <filesystem>

#include "browsers/discovery.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// Simulated app-data roots, and the Chrome, Edge and Firefox data folders the cases write into.
const std::string L = "C:\\Users\\Ana\\AppData\\Local\\";
const std::string R = "C:\\Users\\Ana\\AppData\\Roaming\\";
const std::string Chrome = L + "Google\\Chrome\\User Data\\";
const std::string Edge = L + "Microsoft\\Edge\\User Data\\";
const std::string Fox = R + "Mozilla\\Firefox\\";

// One file placed on the simulated PC before discovery runs.
struct File {
    std::string path, bytes;
    std::int64_t mtime = 0;  // seconds since 1970; 0 leaves it as written
};

// One discovery scenario, with the profile rows it must yield in order.
struct Case {
    const char* what;
    std::vector<File> files;
    std::string prog_id;  // empty: no default browser
    // Each profile as "id|name|main|default|active".
    std::vector<std::string> want;
};

// Renders a profile in the id|name|main|default|active form that Case.want uses.
std::string row(const Profile& p) {
    return p.id + "|" + p.name + "|" + (p.main ? "main" : "-") + "|" + (p.default_browser ? "default" : "-") + "|" +
           std::to_string(p.active);
}

// Wraps a profile section as a whole Local State document.
std::string local_state(const std::string& profile) { return R"({"profile":)" + profile + "}"; }

// These cases pin several rules. A browser with one profile shows no name. Names are trimmed; a
// blank name becomes the folder name, and a default name gives way to gaia_given_name. A profile
// needs a History or Bookmarks file, not a folder of that name. Unusable info_cache keys, Guest
// Profile and "Profile " are skipped. Order follows profiles_order, and folders not listed come
// after. active_time is truncated, and a non-number gives 0. A string last_used picks main,
// otherwise Default. Firefox prefers the Install default to Default=1. The default browser's
// profiles come first, each browser's main before its others.
const std::vector<Case> kCases = {
    {"a Chrome with only Default", {{Chrome + "Default\\History", "x"}}, "", {"chrome/Default||main|-|0"}},
    {"info_cache ordered by profiles_order, absent folders after",
     {{Chrome + "Local State",
       local_state(R"({"profiles_order":["Profile 2","Profile 1"],"info_cache":{
           "Profile 9":{"name":"Nine","active_time":5},"Profile 1":{"name":" Work ","active_time":5},
           "Profile 2":{"name":"Home","active_time":5}}})")},
      {Chrome + "Profile 1\\History", "x"},
      {Chrome + "Profile 2\\Bookmarks", "{}"},
      {Chrome + "Profile 9\\History", "x"}},
     "",
     {"chrome/Profile 2|Home|-|-|5", "chrome/Profile 1|Work|-|-|5", "chrome/Profile 9|Nine|-|-|5"}},
    {"keys with slashes, dot names and empty keys are ignored",
     {{Chrome + "Local State",
       local_state(R"({"info_cache":{"a/b":{},"a\\b":{},".":{},"..":{},"":{},"Default":{"name":"Me"}}})")},
      {Chrome + "a\\b\\History", "x"},
      {Chrome + "History", "x"},
      {L + "Google\\Chrome\\History", "x"},
      {Chrome + "Default\\History", "x"}},
     "",
     {"chrome/Default||main|-|0"}},
    {"a folder without History or Bookmarks is left out though Local State names it",
     {{Edge + "Local State", local_state(R"({"info_cache":{"Default":{"name":"A"},"Profile 1":{"name":"B"}}})")},
      {Edge + "Default\\History", "x"},
      {Edge + "Profile 1\\Preferences", "{}"}},
     "",
     {"edge/Default||main|-|0"}},
    {"Bookmarks that is a folder doesn't count", {{Chrome + "Default\\Bookmarks\\x", "x"}}, "", {}},
    {"the signed-in name when the profile keeps its default name",
     {{Chrome + "Local State",
       local_state(R"({"last_used":7,"info_cache":{"Default":{"name":"Person 1","is_using_default_name":true,
           "gaia_given_name":" Ana "},"Profile 3":{"name":"  ","active_time":1700000000.7},"Profile 4":{"active_time":"soon"}}})")},
      {Chrome + "Default\\History", "x"},
      {Chrome + "Profile 3\\History", "x"},
      {Chrome + "Profile 4\\History", "x"}},
     "",
     {"chrome/Default|Ana|main|-|0", "chrome/Profile 3|Profile 3|-|-|1700000000", "chrome/Profile 4|Profile 4|-|-|0"}},
    {"unreadable Local State falls back to the folder listing",
     {{Chrome + "Local State", "{not json"},
      {Chrome + "Profile 2\\History", "x"},
      {Chrome + "Profile \\History", "x"},
      {Chrome + "Guest Profile\\History", "x"},
      {Chrome + "Default\\Bookmarks", "{}"}},
     "",
     {"chrome/Default|Default|main|-|0", "chrome/Profile 2|Profile 2|-|-|0"}},
    {"an empty info_cache falls back to the folder listing",
     {{Chrome + "Local State", local_state(R"({"info_cache":{}})")}, {Chrome + "Profile 1\\History", "x"}},
     "",
     {"chrome/Profile 1||-|-|0"}},
    {"Opera's folder is its one profile",
     {{R + "Opera Software\\Opera Stable\\History", "x"}, {R + "Opera Software\\Opera GX Stable\\Cache\\x", "x"}},
     "",
     {"opera/||main|-|0"}},
    {"Arc packages, each its own browser",
     {{L + "Packages\\TheBrowserCompany.Arc_ttt1ap7aakyb4\\LocalCache\\Local\\Arc\\User Data\\Default\\History", "x"},
      {L + "Packages\\TheBrowserCompany.Arc\\LocalCache\\Local\\Arc\\User Data\\Default\\History", "x"}},
     "",
     {"arc/Default||main|-|0"}},
    {"an Install section's default beats Default=1",
     {{Fox + "profiles.ini",
       "[Profile1]\r\nName=work\r\nIsRelative=1\r\nPath=Profiles/b.work\r\nDefault=1\r\n\r\n"
       "[Profile0]\nname=default-release\nisrelative=1\npath=Profiles/a.default-release\n\n"
       "[Install308046B0AF4A39CB]\nDefault=Profiles/a.default-release\nLocked=1\n"},
      {Fox + "Profiles\\a.default-release\\places.sqlite", "x", 1700000000},
      {Fox + "Profiles\\b.work\\places.sqlite", "x", 1600000000}},
     "",
     {"firefox/Profiles/a.default-release||main|-|1700000000", "firefox/Profiles/b.work|work|-|-|1600000000"}},
    {"Default=1 counts without Install sections; a single profile has no name; no places.sqlite, no profile",
     {{Fox + "profiles.ini",
       "junk=1\n[General]\nStartWithLastProfile=1\n[Profile0]\nName=mine\nPath=p0\nDefault=1\nName=Mine\n"
       "[Profile1]\nName=gone\nPath=p1\n[Profile2]\n[Profil]\nPath=p0\n"},
      {Fox + "p0\\places.sqlite", "x", 1500000000},
      {Fox + "p1\\favicons.sqlite", "x"}},
     "",
     {"firefox/p0||main|-|1500000000"}},
    {"the default browser's main profile first, then the most recently used",
     {{Chrome + "Local State",
       local_state(R"({"last_used":"Profile 1","info_cache":{"Default":{"name":"A","active_time":50},
           "Profile 1":{"name":"B","active_time":20}}})")},
      {Chrome + "Default\\History", "x"},
      {Chrome + "Profile 1\\History", "x"},
      {Fox + "profiles.ini", "[Profile0]\nName=x\nPath=p0\nDefault=1\n[Profile1]\nName=y\nPath=p1\n"},
      {Fox + "p0\\places.sqlite", "x", 40},
      {Fox + "p1\\places.sqlite", "x", 60}},
     "FirefoxURL-308046B0AF4A39CB",
     {"firefox/p0|x|main|default|40", "firefox/p1|y|-|default|60", "chrome/Profile 1|B|main|-|20",
      "chrome/Default|A|-|-|50"}},
};

// Each case gets a fresh simulated PC. mtime is set on the host file behind the simulated path,
// and it is what Firefox rows report as active.
TEST(FindProfiles, EdgeCases) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        test::SimPc pc;
        for (const auto& f : c.files) {
            pc.put_file(f.path, f.bytes);
            if (f.mtime)
                fs::last_write_time(pc.host(f.path),
                                    fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(f.mtime))));
        }
        // A ProgId under the https UserChoice key marks that browser as the default.
        if (!c.prog_id.empty())
            pc.edit([&](Json& j) {
                j["registry"]["HKCU\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice"]
                 ["ProgId"] = c.prog_id;
            });
        std::vector<std::string> got;
        for (const auto& p : find_profiles()) {
            got.push_back(row(p));
            // Discovery only locates profiles; every count and the estimate stay unset until
            // count_profile runs.
            EXPECT_FALSE(p.counted || p.pages || p.bookmarks || p.extensions || p.search || p.estimate);
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(FindProfiles, LocalStateOver64MiBIsCutAndFallsBackToTheListing) {
    test::SimPc pc;
    std::string state = R"({"profile":{"info_cache":{"Profile 1":{"name":"Big"}}},"pad":")";
    // The pad brings the text to 64 MiB + 1 byte before the closing two characters. Reading stops
    // at 64 MiB, so the JSON is left incomplete. The expected rows therefore use folder names (not
    // "Big") and take Default as main, as the plain listing does.
    state += std::string((64u << 20) - state.size() + 1, 'x') + "\"}";
    pc.put_file(Chrome + "Local State", state);
    pc.put_file(Chrome + "Profile 1\\History", "x");
    pc.put_file(Chrome + "Default\\History", "x");
    std::vector<std::string> got;
    for (const auto& p : find_profiles()) got.push_back(row(p));
    EXPECT_EQ(got, (std::vector<std::string>{"chrome/Default|Default|main|-|0", "chrome/Profile 1|Profile 1|-|-|0"}));
}

TEST(FindProfiles, RecordCarriesTheBrowserAndFullFolder) {
    test::SimPc pc;
    pc.put_file(Chrome + "Default\\History", "x");
    // IsRelative=0 makes Path absolute, so the folder is used as written and follows "firefox/" in
    // the id.
    pc.put_file(Fox + "profiles.ini", "[Profile0]\nPath=C:\\Elsewhere\\fx\nIsRelative=0\n");
    pc.put_file("C:\\Elsewhere\\fx\\places.sqlite", "x");
    auto found = find_profiles();
    // Chrome comes before Firefox here, since no default browser is set.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].dir, Chrome + "Default");
    EXPECT_EQ(found[0].browser, "chrome");
    EXPECT_EQ(found[0].browser_name, "Google Chrome");
    EXPECT_FALSE(found[0].firefox);
    EXPECT_EQ(found[1].id, "firefox/C:\\Elsewhere\\fx");
    EXPECT_EQ(found[1].dir, "C:\\Elsewhere\\fx");
    EXPECT_TRUE(found[1].firefox);
    // With neither Default=1 nor an Install section, the Firefox profile is not main.
    EXPECT_FALSE(found[1].main);
}

TEST(DefaultBrowser, ProgIdRules) {
    // Most ids are recognised by how they start, with any suffix after a dot or dash allowed.
    // Opera GX is found with or without spaces, and even after a leading character. A leading
    // character defeats Edge's id. Unknown ids and the empty string give nothing.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"MSEdgeHTM", "edge"},
        {"BraveHTML", "brave"},
        {"ChromeHTML", "chrome"},
        {"ChromeHTML.ABCDEF", "chrome"},
        {"VivaldiHTM.XYZ", "vivaldi"},
        {"ChromiumHTM.ABC", "chromium"},
        {"Opera GXStable", "opera-gx"},
        {"Opera GX Stable", "opera-gx"},
        {"xOperaGXStable", "opera-gx"},
        {"OperaStable", "opera"},
        {"FirefoxURL-308046B0AF4A39CB", "firefox"},
        {"LibreWolfHTM", "librewolf"},
        {"zen.ABC", "zen"},
        {"WaterfoxURL-1", "waterfox"},
        {"FloorpHTML-2", "floorp"},
        {"Arc.HTML", "arc"},
        {"IE.HTTPS", ""},
        {"AppXq0fevzme2pys62n3e0fbqa7peapykr8v", ""},
        {"", ""},
        {"xMSEdgeHTM", ""},
    };
    for (const auto& [prog_id, want] : cases)
        EXPECT_EQ(browser_for_prog_id(prog_id).value_or(""), want) << prog_id;
}

// No key at all yields nullopt. default_browser_id reads the registry on every call, and
// UserChoiceLatest outranks UserChoice once both exist.
TEST(DefaultBrowser, UserChoiceLatestBeforeUserChoice) {
    test::SimPc pc;
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\";
    EXPECT_EQ(default_browser_id(), std::nullopt);
    pc.edit([&](Json& j) { j["registry"][key + "UserChoice"]["ProgId"] = "ChromeHTML"; });
    EXPECT_EQ(default_browser_id(), "chrome");
    pc.edit([&](Json& j) { j["registry"][key + "UserChoiceLatest"]["ProgId"] = "MSEdgeHTM"; });
    EXPECT_EQ(default_browser_id(), "edge");
}

}  // namespace
}  // namespace uxa
