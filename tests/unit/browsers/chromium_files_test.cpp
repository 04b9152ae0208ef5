// Chromium's bookmarks and extensions, read from the profile's own files.
#include <gtest/gtest.h>

#include "browsers/export.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

// Profile folder on the simulated PC; Bookmarks, AccountBookmarks, both Preferences files and the
// Extensions tree are written under it.
const std::string kDir = "C:\\Users\\Ana\\AppData\\Local\\Google\\Chrome\\User Data\\Default";

// Builds one bookmark node. A null `added` leaves date_added out entirely, while "0" or a
// non-number stays in the node; all three read back as 0. The default reads back as 1655526400000:
// 13300000000000000 minus 11644473600000000, divided by 1000, which is the conversion chromium_ms
// is checked against.
Json url(const std::string& name, const std::string& address, Json added = "13300000000000000") {
    Json j = {{"type", "url"}, {"name", name}, {"url", address}};
    if (!added.is_null()) j["date_added"] = added;
    return j;
}

Json folder(const std::string& name, Json children) {
    return {{"type", "folder"}, {"name", name}, {"children", std::move(children)}};
}

// Serializes a whole file with bar, other and synced roots. The expected rows show that a blank
// bar name and the blank synced name become "Bookmarks bar" and "Mobile bookmarks", and that a
// given name such as " Account bar " is trimmed.
std::string bookmarks(Json bar, Json other = Json::array(), Json synced = Json::array(), std::string bar_name = "") {
    return Json{{"roots",
                 {{"bookmark_bar", {{"name", bar_name}, {"type", "folder"}, {"children", bar}}},
                  {"other", {{"name", "Other bookmarks"}, {"type", "folder"}, {"children", other}}},
                  {"synced", {{"name", "  "}, {"type", "folder"}, {"children", synced}}}}}}
        .dump();
}

// Flattens a result to title|url|/folder/path|added, so whole result lists compare as plain
// strings.
std::string describe(const Bookmark& b) {
    std::string folders;
    for (const auto& f : b.folder) folders += "/" + f;
    return b.title + "|" + b.url + "|" + folders + "|" + std::to_string(b.added);
}

TEST(ChromiumBookmarks, RootsFoldersTimesAndBounds) {
    test::SimPc pc;
    // 49 folders below the bar: the deepest is not entered.
    Json deep = Json::array({url("Deepest", "https://deep.example/")});
    // Built inside out. At i = 49, Deepest is wrapped in f49. Each outer level then holds folder
    // f(i) followed by "at i". So "at 1" sits straight in the bar, and "at 49" sits in f1 through
    // f48, next to f49.
    for (int i = 49; i >= 1; --i) deep = Json::array({folder("f" + std::to_string(i), deep), url("at " + std::to_string(i), "https://d" + std::to_string(i) + ".example/")});
    // Titles are trimmed. Dates of "0", "soon" and none all give 0, and a leading "+" still
    // parses. The file address and the separator give no rows, which is why the eight expected
    // rows skip them.
    Json bar = Json::array({url(" One ", "https://one.example/"), url("Zero", "https://zero.example/", "0"),
                            url("Word", "https://word.example/", "soon"), url("Signed", "https://signed.example/", "+13300000000000000"),
                            url("Missing", "https://missing.example/", nullptr), url("Local", "file:///C:/x"),
                            Json{{"type", "separator"}}, folder(" Reading ", Json::array({url("Two", "https://two.example/")}))});
    pc.put_file(kDir + "\\Bookmarks", bookmarks(bar, Json::array({url("Other", "http://other.example/")}),
                                                Json::array({url("Phone", "https://phone.example/")})));
    // Read after Bookmarks, so its rows start at index 8.
    pc.put_file(kDir + "\\AccountBookmarks", bookmarks(deep, Json::array(), Json::array(), " Account bar "));
    auto got = chromium_bookmarks(kDir);
    std::vector<std::string> rows;
    for (const auto& b : got) rows.push_back(describe(b));
    ASSERT_GE(rows.size(), 8u);
    const std::vector<std::string> first = {
        "One|https://one.example/|/Bookmarks bar|1655526400000",
        "Zero|https://zero.example/|/Bookmarks bar|0",
        "Word|https://word.example/|/Bookmarks bar|0",
        "Signed|https://signed.example/|/Bookmarks bar|1655526400000",
        "Missing|https://missing.example/|/Bookmarks bar|0",
        "Two|https://two.example/|/Bookmarks bar/Reading|1655526400000",
        "Other|http://other.example/|/Other bookmarks|1655526400000",
        "Phone|https://phone.example/|/Mobile bookmarks|1655526400000",
    };
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 8), first);
    // The account file follows, depth first: every level down to the 48th folder, nothing inside the 49th.
    EXPECT_EQ(rows.size(), 8u + 49u);
    // The walk is depth first, and each folder comes before its sibling url. So "at 49" is emitted
    // first, with 49 folder names (Account bar, f1..f48), and "at 1" is emitted last.
    EXPECT_EQ(got[8].title, "at 49");
    EXPECT_EQ(got[8].folder.size(), 49u);
    EXPECT_EQ(got[8].folder.back(), "f48");
    EXPECT_EQ(got.back().title, "at 1");
    EXPECT_EQ(got.back().folder, std::vector<std::string>{"Account bar"});
}

TEST(ChromiumBookmarks, StopAtOneHundredThousand) {
    test::SimPc pc;
    std::string many = R"({"roots":{"bookmark_bar":{"children":[)";
    // Every entry has the same address. Getting exactly 100,000 back shows the cap counts entries
    // and does not merge duplicates.
    for (int i = 0; i < 100005; ++i) many += std::string(i ? "," : "") + R"({"type":"url","name":"n","url":"https://a.example/"})";
    pc.put_file(kDir + "\\Bookmarks", many + "]}}}");
    EXPECT_EQ(chromium_bookmarks(kDir).size(), 100000u);
}

// One extension folder: its 32-character id, its Secure Preferences settings (empty means no entry
// is written), the version folder and the manifest text.
struct Ext {
    std::string id, settings, version_dir, manifest;
};

// Only a, i and f are returned. b (OEM), h (installed by default), c (location 4), d (a disable
// reason), e (state 0), g (a theme) and j (an unresolved message name) are left out.
TEST(ChromiumExtensions, OnlyStoreExtensionsThatAreOn) {
    test::SimPc pc;
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd'), e(32, 'e'), f(32, 'f'), g(32, 'g'), h(32, 'h'),
        i(32, 'i'), j(32, 'j');
    const std::string store = R"("update_url":"https://clients2.google.com/service/update2/crx")";
    // For a, 1.10.0_0 is chosen over 1.9.0_0, so version folders compare as numbers. Its
    // __MSG_appName__ resolves through the en messages key APPNAME despite the difference in case.
    // f takes short_name, and a fractional manifest_version gives 0.
    const std::vector<Ext> exts = {
        {a, R"({"location":1,"state":1})", "1.9.0_0", R"({"name":"Old","version":"1.9"})"},
        {a, "", "1.10.0_0", R"({"name":"__MSG_appName__","default_locale":"en","version":"1.10","manifest_version":3,)" + store + "}"},
        {b, R"({"location":1,"was_installed_by_oem":true})", "1", R"({"name":"Maker"})"},
        {c, R"({"location":4})", "1", R"({"name":"Unpacked"})"},
        {d, R"({"location":1,"disable_reasons":[1]})", "1", R"({"name":"Off"})"},
        {e, R"({"location":1,"state":0})", "1", R"({"name":"Off too"})"},
        {f, R"({"location":1,"disable_reasons":0,"state":"x"})", "2_0", R"({"short_name":"édition","manifest_version":2.5,"update_url":"https://edge.microsoft.com/extensionwebstorebase/v1/crx"})"},
        {g, R"({"location":1})", "1", R"({"name":"Theme","theme":{}})"},
        {h, R"({"location":1,"was_installed_by_default":true})", "1", R"({"name":"Default"})"},
        {i, R"({"location":1})", "1", R"({"name":"Ábc"})"},
        {j, R"({"location":1})", "1", R"({"name":"__MSG_missing__","default_locale":"en"})"},
    };
    // prefs is copied before the loop, so only secure receives the per-id settings.
    Json secure = {{"extensions", {{"settings", Json::object()}}}}, prefs = secure;
    for (const auto& x : exts) {
        if (!x.settings.empty()) secure["extensions"]["settings"][x.id] = Json::parse(x.settings);
        pc.put_file(kDir + "\\Extensions\\" + x.id + "\\" + x.version_dir + "\\manifest.json", x.manifest);
    }
    // Preferences wins over Secure Preferences for the same id.
    prefs["extensions"]["settings"][i] = Json::parse(R"({"location":1,"state":1})");
    // Taken alone, this location 4 entry would drop i, as it drops c.
    secure["extensions"]["settings"][i] = Json::parse(R"({"location":4})");
    pc.put_file(kDir + "\\Secure Preferences", secure.dump());
    pc.put_file(kDir + "\\Preferences", prefs.dump());
    pc.put_file(kDir + "\\Extensions\\" + a + "\\1.10.0_0\\_locales\\en\\messages.json", R"({"APPNAME":{"message":"Reader"}})");
    // A folder whose name is not a 32-character id and that has no settings entry gives nothing.
    pc.put_file(kDir + "\\Extensions\\not-an-id\\1\\manifest.json", R"({"name":"Stray"})");

    std::vector<std::string> got;
    // Each row is the id's first letter|name|version|manifest_version|store. The store is chrome
    // or edge depending on update_url, and other when there is none.
    for (const auto& x : chromium_extensions(kDir))
        got.push_back(x.id.substr(0, 1) + "|" + x.name + "|" + x.version + "|" + std::to_string(x.manifest_version) + "|" + x.store);
    EXPECT_EQ(got, (std::vector<std::string>{"a|Reader|1.10|3|chrome", "i|Ábc||0|other", "f|édition||0|edge"}));
}

}  // namespace
}  // namespace uxa
