// Counting and exporting the test browser's profile, and the rules each
// exported item passes through.
#include <gtest/gtest.h>

#include <filesystem>

#include "browsers/export.h"
#include "browsers/icons.h"
#include "browsers/rules.h"
#include "browsers/search.h"
#include "browsers/sqlite.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "util/text.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

const std::string kShared = "C:\\Shared";

// Parses browser.json of the n-th exported browser, counting from 1.
Json exported_record(const test::SimPc& pc, int n) {
    return Json::parse(test::read_bytes(pc.host(kShared + "\\.uxa-setup\\browsers\\" + std::to_string(n) + "\\browser.json")));
}

// Collects each entry's url, in the file's order.
std::vector<std::string> urls(const Json& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p["url"]);
    return out;
}

// A Firefox profile at a given folder with nothing counted, for tests that write their own
// places.sqlite or search file.
Profile firefox_in(const std::string& dir) {
    Profile fox;
    fox.id = "firefox/p";
    fox.browser = "firefox";
    fox.browser_name = "Firefox";
    fox.firefox = true;
    fox.dir = dir;
    return fox;
}

TEST(TestBrowser, CountsAndExportsOnlyWhatComesAlong) {
    test::SimPc pc;
    // test_browser builds its own profile folder on the simulated PC.
    Profile p = test_browser();
    EXPECT_EQ(p.id, "test/Default");
    EXPECT_EQ(p.browser_name, "Test browser");
    EXPECT_EQ(p.dir, "C:\\Users\\Ana\\AppData\\Local\\UxaSetupTest\\Browser\\User Data\\Default");
    // Made twice, it holds the same rows (the second run starts afresh).
    p = test_browser();

    // count_profile fills in counts and a size estimate. The export below must report the same
    // page and bookmark numbers.
    count_profile(p);
    EXPECT_TRUE(p.counted);
    EXPECT_EQ(p.pages, 2u);  // not the old visit, the hidden frame or chrome://
    EXPECT_EQ(p.bookmarks, 2u);
    EXPECT_EQ(p.estimate, 1u << 20);

    std::vector<std::string> progress;
    // The unknown kind "foo" is dropped without a note. Only history and bookmarks reach the
    // record's kinds, in that order. There is one progress line per profile, naming the browser.
    auto answer = export_browsers({p}, {"history", "foo", "bookmarks"}, kShared + "\\",
                                  [&](std::string_view t) { progress.emplace_back(t); });
    EXPECT_EQ(progress, std::vector<std::string>{"Reading Test browser"});
    ASSERT_EQ(answer.exported.size(), 1u);
    EXPECT_EQ(answer.notes, std::vector<std::string>{});
    const Browser& b = answer.exported[0];
    // Summary record: path is relative to the share and uses forward slashes. icons is the one
    // icon file written, and search is null because search was not requested.
    EXPECT_EQ(b.write().dump(),
              R"({"id":"test","name":"Test browser","profile":"","path":".uxa-setup/browsers/1","kinds":["history","bookmarks"],"pages":2,"bookmarks":2,"icons":1,"extensions":0,"search":null})");

    Json rec = exported_record(pc, 1);
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
    // The record's keys must come out in exactly this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "browser", "name", "profile", "kinds", "exported", "pages",
                                              "bookmarks", "search", "extensions", "icons"}));
    EXPECT_EQ(urls(rec["pages"]), (std::vector<std::string>{"https://uxa.example/welcome", "https://news.example/today"}));
    const Json& welcome = rec["pages"][0];
    EXPECT_EQ(welcome["title"], "Welcome to Uxa");
    EXPECT_EQ(welcome["visits"], 3);
    EXPECT_EQ(welcome["typed"], 1);
    // first and last are in milliseconds, so two days apart is 2 × 86,400,000.
    EXPECT_EQ(welcome["last"].get<std::int64_t>() - welcome["first"].get<std::int64_t>(), 2 * 86400000);
    // A page with no visits row was first visited when it was last visited.
    EXPECT_EQ(rec["pages"][1]["first"], rec["pages"][1]["last"]);
    EXPECT_EQ(rec["bookmarks"][1]["folder"], Json::array({"Bookmarks bar", "Reading"}));
    EXPECT_EQ(rec["bookmarks"][1]["title"], "Today's news");
    // The export time is a 20-character string.
    EXPECT_EQ(rec["exported"].get<std::string>().size(), 20u);

    // Only uxa.example gets an icon file; news.example gets none.
    auto icon = test::read_bytes(pc.host(kShared + "\\.uxa-setup\\browsers\\1\\icons\\uxa.example.png"));
    EXPECT_EQ(icon.size(), 82u);
    EXPECT_TRUE(icon.starts_with("\x89PNG"));
    EXPECT_FALSE(fs::exists(pc.host(kShared + "\\.uxa-setup\\browsers\\1\\icons\\news.example.png")));
}

TEST(TestBrowser, NoKnownKindsExportsNothing) {
    test::SimPc pc;
    auto answer = export_browsers({test_browser()}, {"passwords"}, kShared + "\\", {});
    // With no known kind, nothing is exported and no note is made, and the .uxa-setup folder is
    // never created.
    EXPECT_TRUE(answer.exported.empty() && answer.notes.empty());
    EXPECT_FALSE(fs::exists(pc.host(kShared + "\\.uxa-setup")));
}

TEST(Export, HostileFilesAreSkippedCleanly) {
    test::SimPc pc;
    Profile chromium = test_browser();
    // 100,000 nested folders, a History and a places.sqlite that are no databases, a search file claiming 64 MiB.
    std::string deep = R"({"roots":{"bookmark_bar":{"children":[)";
    for (int i = 0; i < 100000; ++i) deep += R"({"type":"folder","name":"x","children":[)";
    for (int i = 0; i < 100000; ++i) deep += "]}";
    pc.put_file(chromium.dir + "\\Bookmarks", deep + "]}}}");
    pc.put_file(chromium.dir + "\\History", "SQLite format 3 but not really a database");
    Profile fox = firefox_in("C:\\Fox");
    pc.put_file("C:\\Fox\\places.sqlite", std::string(5000, 'x'));
    // A mozLz4 header whose four length bytes, read little-endian, claim 0x03FFFFFF, one byte
    // under 64 MiB. It is followed by only 100 bytes of 0xFF.
    pc.put_file("C:\\Fox\\search.json.mozlz4", std::string("mozLz40\0\xff\xff\xff\x03", 12) + std::string(100, '\xff'));

    count_profile(chromium);
    count_profile(fox);
    // Neither profile counts anything, and the search file yields no engine.
    EXPECT_EQ(chromium.pages + chromium.bookmarks + fox.pages + fox.bookmarks, 0u);
    EXPECT_EQ(fox.search, std::nullopt);

    // Both profiles are still exported, each with one note naming what stayed behind. The broken
    // databases are reported as having kept changing. The over-deep Bookmarks file exports an
    // empty list instead of failing the export.
    auto answer = export_browsers({chromium, fox}, {"history", "bookmarks", "search"}, kShared + "\\", {});
    ASSERT_EQ(answer.exported.size(), 2u);
    ASSERT_EQ(answer.notes.size(), 2u);
    EXPECT_TRUE(answer.notes[0].starts_with("Test browser: the history stays behind (History kept changing while Setup read it ("))
        << answer.notes[0];
    EXPECT_TRUE(answer.notes[1].starts_with("Firefox: history and bookmarks stay behind (places.sqlite kept changing"))
        << answer.notes[1];
    EXPECT_EQ(exported_record(pc, 1)["bookmarks"], Json::array());
}

// A places.sqlite with two pages and the given bookmark rows; `keyed` says
// whether moz_bookmarks still has its primary key.
void write_places(const std::string& dir, bool keyed, const std::string& rows) {
    // Creates the file, so the caller must have made the folder first.
    auto db = Database::open(dir + "\\places.sqlite", kSqliteReadWrite | kSqliteCreate);
    ASSERT_TRUE(db);
    std::string sql =
        "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, title TEXT, visit_count INTEGER, hidden INTEGER, "
        "last_visit_date INTEGER);"
        "CREATE TABLE moz_bookmarks(id INTEGER" + std::string(keyed ? " PRIMARY KEY" : "") +
        ", type INTEGER, fk INTEGER, parent INTEGER, title TEXT, dateAdded INTEGER, guid TEXT);"
        "CREATE TABLE moz_historyvisits(id INTEGER PRIMARY KEY, place_id INTEGER, visit_date INTEGER, visit_type "
        "INTEGER);"
        "INSERT INTO moz_places VALUES (1, 'https://near.example/', 'Near', 0, 0, NULL),"
        " (2, 'https://deep.example/', 'Deep', 0, 0, NULL);" + rows;
    // Runs one statement at a time, skipping the empty piece after the last ';'. So the titles and
    // guids passed in must contain neither ';' nor a single quote.
    for (const auto& statement : split(sql, ';'))
        if (!statement.empty()) ASSERT_TRUE(db->run(statement, {})) << statement;
}

std::string bookmark_row(int id, int type, int fk, int parent, const std::string& title, const std::string& guid) {
    // An fk of 0 writes NULL; every row gets the same dateAdded.
    return "INSERT INTO moz_bookmarks VALUES (" + std::to_string(id) + ", " + std::to_string(type) + ", " +
           (fk ? std::to_string(fk) : "NULL") + ", " + std::to_string(parent) + ", '" + title +
           "', 1700000000000000, '" + guid + "');";
}

// Damaged places.sqlite files: counting and export end, agree, never read more
// rows than the table has, and still find the bookmark near the top.
TEST(Export, FirefoxBookmarkLoopsAndDeepChainsEnd) {
    // Root lists itself as its parent, so climbing parents never reaches a row without one.
    // Counting and export must still end.
    const std::string root = bookmark_row(1, 2, 0, 1, "", "root________"), menu = bookmark_row(2, 2, 0, 1, "menu", "menu________");
    std::string deep = root + menu + bookmark_row(3, 1, 1, 2, "Near", "aaaaaaaaaaaa");
    // Folders 10..109, each inside the one before, the first in the menu; a bookmark at the bottom.
    for (int i = 10; i < 110; ++i) deep += bookmark_row(i, 2, 0, i == 10 ? 2 : i - 1, "f", "f" + std::to_string(i));
    // The deep bookmark, pointing at place 2, sits 100 folders below the menu.
    deep += bookmark_row(200, 1, 2, 109, "Deep", "bbbbbbbbbbbb");
    // Without its primary key, folder 3 is in the menu and twice inside itself:
    // each level below it doubles.
    const std::string doubling = bookmark_row(1, 2, 0, 0, "", "root________") + menu +
                                 bookmark_row(3, 2, 0, 2, "a", "f1") + bookmark_row(3, 2, 0, 3, "b", "f2") +
                                 bookmark_row(3, 2, 0, 3, "c", "f3") + bookmark_row(9, 1, 1, 3, "Near", "aaaaaaaaaaaa");
    struct Case {
        const char* name;
        bool keyed;
        std::string rows;
        std::size_t table_rows;
        // table_rows is the upper bound the count must stay within. first_folder is the expected
        // path of the bookmark near the top. The menu row titled "menu" appears as "Bookmarks
        // menu".
        Json first_folder;
    } cases[] = {
        {"root its own parent, deep chain", true, deep, 103, Json::array({"Bookmarks menu"})},
        {"repeated id", false, doubling, 6, Json::array({"Bookmarks menu", "a"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimPc pc;
        Profile fox = firefox_in("C:\\Fox");
        fs::create_directories(pc.host("C:\\Fox"));
        write_places(fox.dir, c.keyed, c.rows);
        count_profile(fox);
        // At least the Near bookmark is found.
        EXPECT_GE(fox.bookmarks, 1u);
        EXPECT_LE(fox.bookmarks, c.table_rows);
        auto answer = export_browsers({fox}, {"bookmarks"}, kShared + "\\", {});
        ASSERT_EQ(answer.exported.size(), 1u);
        // Counting and exporting must agree on the number of bookmarks.
        EXPECT_EQ(answer.exported[0].bookmarks, fox.bookmarks);
        Json marks = exported_record(pc, 1)["bookmarks"];
        ASSERT_EQ(marks.size(), fox.bookmarks);
        EXPECT_EQ(marks[0]["url"], "https://near.example/");
        EXPECT_EQ(marks[0]["folder"], c.first_folder);
    }
}

TEST(Export, AMegabyteAddressIsCountedButNotExported) {
    test::SimPc pc;
    Profile p = test_browser();
    {
        // Adds a row straight to the test browser's History, opened read-write.
        auto db = Database::open(p.dir + "\\History", kSqliteReadWrite);
        ASSERT_TRUE(db);
        // hex of 524,288 zero bytes is 1,048,576 characters, so the address is about a megabyte.
        // last_visit_time copies the newest existing visit, so the row's age cannot be what drops
        // it.
        ASSERT_TRUE(db->run("INSERT INTO urls(url, title, visit_count, last_visit_time) VALUES ('https://big.example/' || "
                            "hex(zeroblob(524288)), 'Big', 1, (SELECT MAX(last_visit_time) FROM urls))",
                            {}));
    }
    count_profile(p);
    // It counts as a third page but is not exported, since address_ok refuses anything over 4,096
    // characters.
    EXPECT_EQ(p.pages, 3u);
    auto answer = export_browsers({p}, {"history"}, kShared + "\\", {});
    ASSERT_EQ(answer.exported.size(), 1u);
    EXPECT_EQ(answer.exported[0].pages, 2u);
    EXPECT_EQ(urls(exported_record(pc, 1)["pages"]),
              (std::vector<std::string>{"https://uxa.example/welcome", "https://news.example/today"}));
}

TEST(Rules, AddressesTitlesAndHosts) {
    // The scheme matches in any case. chrome: and javascript: are refused, as is a scheme with
    // nothing after it.
    EXPECT_TRUE(address_ok("https://a.example/"));
    EXPECT_TRUE(address_ok("HTTP://a.example/"));
    EXPECT_FALSE(address_ok("chrome://settings"));
    EXPECT_FALSE(address_ok("javascript:alert(1)"));
    EXPECT_FALSE(address_ok("https:/"));
    // The prefix is 18 characters, so this address is exactly 4,096 characters and passes; the
    // next case is 4,097 and fails.
    EXPECT_TRUE(address_ok("https://a.example/" + std::string(4096 - 18, 'a')));
    EXPECT_FALSE(address_ok("https://a.example/" + std::string(4096 - 17, 'a')));
    EXPECT_FALSE(address_ok("https://a.example/" + std::string(1 << 20, 'a')));

    // cut_title counts characters, not bytes. 300 ASCII characters plus 212 three-byte euro signs
    // make 512 characters, which is 936 bytes. An invalid byte becomes U+FFFD, written EF BF BD.
    EXPECT_EQ(cut_title(std::string(600, 'x')).size(), 512u);
    std::string euros;
    for (int i = 0; i < 300; ++i) euros += "\xe2\x82\xac";
    EXPECT_EQ(cut_title(std::string(300, 'x') + euros), std::string(300, 'x') + euros.substr(0, 212 * 3));
    EXPECT_EQ(cut_title("a\xff"), "a\xef\xbf\xbd");

    // site_host lowercases the host. It drops user info up to the last '@', as well as the port,
    // query and fragment. A bracketed IPv6 host, an underscore or an empty host gives nothing.
    const std::vector<std::pair<const char*, const char*>> hosts = {
        {"https://Www.Example.COM/a", "www.example.com"},
        {"https://user:pw@host.example:8080/x", "host.example"},
        {"https://a@b@c.example?q", "c.example"},
        {"http://h.example#frag", "h.example"},
        {"https://[::1]:8080/", ""},
        {"https://bad_host.example/", ""},
        {"https:///path", ""},
        {"no scheme", ""},
    };
    for (const auto& [url, want] : hosts) EXPECT_EQ(site_host(url).value_or(""), want) << url;
    // 254 characters is over the host length limit; 253 passes.
    EXPECT_FALSE(site_host("https://" + std::string(254, 'a')));
    EXPECT_TRUE(site_host("https://" + std::string(253, 'a')));

    // chromium_ms subtracts 11,644,473,600,000,000 and divides by 1,000, truncating, so 1,500 over
    // gives 1; 0 maps to 0 rather than a negative value. firefox_ms only divides by 1,000, so 999
    // gives 0.
    EXPECT_EQ(chromium_ms(0), 0);
    EXPECT_EQ(chromium_ms(11644473600000000 + 1500), 1);
    EXPECT_EQ(firefox_ms(999), 0);
    EXPECT_EQ(firefox_ms(1700000000123456), 1700000000123);
}

TEST(Rules, SearchEngines) {
    // search_by_name trims and ignores case; "ddg" maps to duckduckgo, and Yahoo is not known.
    const std::vector<std::pair<const char*, const char*>> names = {
        {" DuckDuckGo ", "duckduckgo"}, {"ddg", "duckduckgo"}, {"Microsoft Bing", "bing"}, {"Google", "google"},
        {"Brave Search", "brave"},      {"ecosia", "ecosia"},  {"Startpage", "startpage"}, {"Yahoo", ""},
        {"google@search.mozilla.orgd", "google"},
    };
    for (const auto& [name, want] : names) EXPECT_EQ(search_by_name(name).value_or(""), want) << name;
    // A host matches an engine's domain or a subdomain of it, but not a longer name that merely
    // ends the same way. Google also matches under a country domain such as co.uk.
    const std::vector<std::pair<const char*, const char*>> hosts = {
        {"duckduckgo.com", "duckduckgo"}, {"start.duckduckgo.com", "duckduckgo"}, {"notduckduckgo.com", ""},
        {"www.bing.com", "bing"},         {"search.brave.com", "brave"},          {"www.google.co.uk", "google"},
        {"googles.com", ""},              {"www.ecosia.org", "ecosia"},           {"eu.startpage.com", "startpage"},
    };
    for (const auto& [host, want] : hosts) EXPECT_EQ(search_by_host(host).value_or(""), want) << host;
}

TEST(Rules, ChromiumSearchFromPreferences) {
    test::SimPc pc;
    // The template url's host decides first, even against a Google short_name, and
    // {google:baseURL} means google. An unknown host falls back to short_name. A non-object
    // template or bad JSON gives nothing. One PC is shared, and Preferences is overwritten for
    // each case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"default_search_provider_data":{"template_url_data":{"url":"https://duckduckgo.com/?q={searchTerms}","short_name":"Google"}}})",
         "duckduckgo"},
        {R"({"default_search_provider_data":{"template_url_data":{"url":"{google:baseURL}search?q={searchTerms}","short_name":"Google"}}})",
         "google"},
        {R"({"default_search_provider_data":{"template_url_data":{"url":"https://search.example/?q=%s","short_name":"Bing"}}})",
         "bing"},
        {R"({"default_search_provider_data":{"template_url_data":{"url":"https://search.example/?q=%s","short_name":"Mine"}}})",
         ""},
        {R"({"default_search_provider_data":{"template_url_data":[]}})", ""},
        {"not json", ""},
    };
    for (const auto& [prefs, want] : cases) {
        pc.put_file("C:\\P\\Preferences", prefs);
        EXPECT_EQ(chromium_search("C:\\P").value_or(""), want) << prefs;
    }
}

TEST(Rules, MozLz4Header) {
    using namespace std::string_literals;
    // "{}" as one literal-only LZ4 block.
    const std::string block = "\x20{}"s;
    // The header is the magic with a NUL, then a four-byte little-endian decoded size (2 here),
    // then the block. These fail: a wrong magic digit, a space in place of the NUL, a truncated
    // size field, a size over the bound, and a size the block does not fill (3).
    EXPECT_TRUE(read_mozlz4("mozLz40\0\x02\0\0\0"s + block));
    EXPECT_FALSE(read_mozlz4("mozLz41\0\x02\0\0\0"s + block));
    EXPECT_FALSE(read_mozlz4("mozLz40 \x02\0\0\0"s + block));
    EXPECT_FALSE(read_mozlz4("mozLz40\0\x02\0\0"s));
    EXPECT_FALSE(read_mozlz4("mozLz40\0\x00\0\0\x04"s + block));  // 64 MiB + 0: over the bound
    EXPECT_FALSE(read_mozlz4("mozLz40\0\x03\0\0\0"s + block));
}

TEST(Icons, BestPerSiteAndSize) {
    // A PNG signature plus one tag byte, so each written file shows which offer won.
    auto png = [](char tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + tag; };
    struct Offer {
        const char* url;
        std::int64_t width;
        std::string data;
        bool favicon = true;
    };
    const std::vector<Offer> offers = {
        {"https://a.example/1", 32, png('1')},  {"https://a.example/2", 48, png('2')},
        {"https://a.example/3", 16, png('3')},  {"https://a.example/", 128, png('4')},
        {"https://a.example/", 256, png('5')},  {"https://b.example/", 152, png('6')},
        {"https://b.example/", 180, png('7')},  {"https://b.example/", 200, png('8')},
        {"https://b.example/", 48, png('9'), false},  // a touch icon is no favicon
        {"https://c.example/", 32, "GIF89a....."},     {"https://c.example/", 65, png('x')},
        {"https://c.example/", 1025, png('y')},        {"https://d.example/", 32, png('d')},
        {"https://b.example/", 180, png('z')},  // an equal rank keeps the first
    };
    // UXA_SIM is set only while the picker runs and is unset before the files are checked.
    std::string dir = test::make_temp_dir();
    ::setenv("UXA_SIM", (dir + "/pc").c_str(), 1);
    // Only the three listed sites can get files, so d.example's offer is accepted but never
    // written.
    IconPicker picker({"a.example", "b.example", "c.example"}, dir + "/out");
    for (const auto& o : offers) {
        // small_ok is set before each offer; false marks a touch icon that may not fill the small
        // slot.
        picker.small_ok(o.favicon);
        EXPECT_TRUE(picker.offer(o.url, o.width, o.data));
    }
    auto written = picker.result();
    ::unsetenv("UXA_SIM");
    ASSERT_TRUE(written) << written.error();
    // Three files are written. a's small icon is 48, the largest of 16, 32 and 48, and its big one
    // is 256. b's big icon is 180, kept over 152, 200 and the later equal 180. b gets no small
    // icon because its one small offer is a touch icon. c offers only a GIF, a 65 and a 1025, and
    // gets no small file.
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(test::read_bytes(dir + "/out/icons/a.example.png"), png('2'));
    EXPECT_EQ(test::read_bytes(dir + "/out/icons/big/a.example.png"), png('5'));
    EXPECT_EQ(test::read_bytes(dir + "/out/icons/big/b.example.png"), png('7'));
    EXPECT_FALSE(fs::exists(dir + "/out/icons/b.example.png"));
    EXPECT_FALSE(fs::exists(dir + "/out/icons/c.example.png"));
    EXPECT_FALSE(fs::exists(dir + "/out/icons/d.example.png"));
    test::remove_tree(dir);
}

}  // namespace
}  // namespace uxa
