// What the settings step leaves in .uxa-setup on the Shared drive, on a
// simulated PC, with the moved, copied and browser inputs made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "transfer/write_transfer.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

const std::string kWallpaper = "C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png";

// Creates .uxa-setup on the simulated S: drive and fills the order with the base machine's look,
// region, account and two folders. Tests change the fields they need before write().
struct SharedDrive {
    test::SimPc pc;
    Plan order;
    std::vector<Moved> moved;
    std::vector<Brought> copied;
    Json browsers = Json::array();
    // Five partition GUIDs that the record must copy into its partitions list as they are.
    PartitionGuids guids{"e", "w", "u", "s", "h"};

    explicit SharedDrive(const std::string& preset = "roomy-laptop") : pc(preset) {
        fs::create_directories(pc.host("S:\\.uxa-setup"));
        order.look = {true, "#e8841a", kWallpaper};
        order.region = {"pt_BR.UTF-8", {"br", ""}, "America/Sao_Paulo", "pt-BR", "00000416", "E. South America Standard Time"};
        order.account = {"Ana Lima", "ana", "ana-laptop", std::nullopt};
        order.password_hash = "$6$rounds=656000$saltsaltsaltsalt$hash";
        order.source = {"Windows 11 Pro 24H2", "ANA-LAPTOP", "Ana", std::nullopt};
        order.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 10, 10, 1},
                         {"music", "Music", "C:\\Users\\Ana\\Music", "copy", 10, 10, 1}};
    }
    // The Shared root is S:\, and moved and copied entries come in as given, not from a real move
    // or copy.
    std::expected<void, std::string> write() { return write_transfer({order, "S:\\", guids, moved, copied, browsers}); }
    std::string host(const std::string& rel) const { return pc.host("S:\\.uxa-setup\\" + rel); }
    std::string read(const std::string& rel) const {
        std::ifstream f(host(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    Json record() const { return parse_json(read("setup.json")).value(); }
    // Lists file names sorted for stable comparison, or none when the folder is missing.
    std::vector<std::string> files(const std::string& rel) const {
        std::vector<std::string> out;
        if (fs::exists(host(rel)))
            for (const auto& e : fs::directory_iterator(host(rel))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(WriteTransfer, AFullOrderOnTheBaseMachine) {
    SharedDrive d;
    d.order.wifi = true;
    d.order.startup = "uxa";
    d.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 12, 3400}};
    d.copied = {{"music", "Music", "C:\\Users\\Ana\\Music", "copy", ".uxa-setup/files/music", 3, 900, 1, 0}};
    d.browsers = Json::array({Json{{"id", "edge"}}});
    ASSERT_TRUE(d.write());
    Json r = d.record();
    EXPECT_EQ(r["version"], 2);
    EXPECT_TRUE(r["created"].get<std::string>().ends_with("Z"));
    // Twenty characters as in 2026-12-13T06:30:05Z: a UTC time to the second.
    EXPECT_EQ(r["created"].get<std::string>().size(), 20u);
    EXPECT_EQ(r["partitions"], d.guids.write());
    EXPECT_EQ(r["look"], (Json{{"dark", true}, {"accent", "#e8841a"}, {"wallpaper", ".uxa-setup/look/wallpaper.png"}}));
    EXPECT_EQ(r["account"]["picture"], ".uxa-setup/look/account.png");
    EXPECT_EQ(r["wifi"], ".uxa-setup/wifi");
    EXPECT_EQ(r["startup"], "uxa");
    EXPECT_FALSE(r.contains("startup_choice"));
    EXPECT_EQ(r["browsers"], d.browsers);
    ASSERT_EQ(r["folders"].size(), 2u);
    // The moved Documents folder is recorded in share mode with its path relative to the Shared
    // root.
    EXPECT_EQ(r["folders"][0]["path"], "Documents");
    EXPECT_EQ(r["folders"][0]["mode"], "share");
    EXPECT_EQ(r["folders"][1], d.copied[0].write());
    // Besides the record and the answers, only the look and wifi folders are written.
    EXPECT_EQ(d.files(""), (std::vector<std::string>{"autoinstall.yaml", "look", "setup.json", "wifi"}));
    EXPECT_EQ(d.files("look"), (std::vector<std::string>{"account.png", "wallpaper.png"}));
    // Wi-Fi profiles are numbered from 1 and written with their keys.
    EXPECT_EQ(d.files("wifi"), (std::vector<std::string>{"1.xml", "2.xml"}));
    EXPECT_NE(d.read("wifi\\1.xml").find("maracuja-42-doce"), std::string::npos);
    std::ifstream wall(d.pc.host(kWallpaper), std::ios::binary);
    std::stringstream original;
    original << wall.rdbuf();
    // The wallpaper is copied byte for byte from the file Windows names.
    EXPECT_EQ(d.read("look\\wallpaper.png"), original.str());
    auto answers = parse_json(d.read("autoinstall.yaml")).value();
    EXPECT_EQ(answers["autoinstall"]["identity"]["password"], d.order.password_hash);
}

// The wallpaper is taken only when the order's path is the one Windows names and its bytes are a
// wallpaper kind within kWallpaperLimit. The extension comes from the bytes, not the name, so JPEG
// bytes give wallpaper.jpg.
TEST(WriteTransfer, WallpaperOnlyWhenItIsWindowsOwnAndAnImage) {
    struct Case {
        const char* what;
        std::optional<std::string> order_path;
        std::string bytes;  // written over the wallpaper file; empty keeps it
        std::optional<std::string> record;
    } cases[] = {
        {"png", kWallpaper, "", ".uxa-setup/look/wallpaper.png"},
        {"jpeg", kWallpaper, "\xFF\xD8\xFF jpeg", ".uxa-setup/look/wallpaper.jpg"},
        {"bmp", kWallpaper, "BM bitmap", ".uxa-setup/look/wallpaper.bmp"},
        {"gif", kWallpaper, "GIF89a", std::nullopt},
        {"a png at the bound", kWallpaper, "\x89PNG" + std::string(kWallpaperLimit - 4, 'x'), ".uxa-setup/look/wallpaper.png"},
        {"a png past the bound", kWallpaper, "\x89PNG" + std::string(kWallpaperLimit - 3, 'x'), std::nullopt},
        {"none asked", std::nullopt, "", std::nullopt},
        {"not the wallpaper Windows names", "C:\\Windows\\System32\\config\\SAM", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SharedDrive d("plain-look");
        d.pc.edit([](Json& j) { j["desktop"]["wallpaper"] = kWallpaper; });
        // An empty bytes field writes the bare 8-byte PNG signature instead.
        d.pc.put_file(kWallpaper, c.bytes.empty() ? std::string("\x89PNG\r\n\x1A\n", 8) : c.bytes);
        // The SAM file carries a PNG signature, so only the rule about Windows' own wallpaper
        // keeps it out of the look folder.
        d.pc.put_file("C:\\Windows\\System32\\config\\SAM", "\x89PNG secret");
        d.order.look.wallpaper = c.order_path;
        ASSERT_TRUE(d.write()) << c.what;
        EXPECT_EQ(d.record()["look"]["wallpaper"], or_null(c.record)) << c.what;
        EXPECT_EQ(d.files("look").size(), c.record ? 1u : 0u) << c.what;
    }
}

TEST(WriteTransfer, MovedFoldersUnderTheSharedRootOnly) {
    struct Case {
        Moved moved;
        std::optional<std::string> path;
    } cases[] = {
        {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 1, 2}, "Documents"},
        {{"documents", "C:\\Users\\Ana\\Documents", "s:\\Shared Stuff\\Docs", 1, 2}, "Shared Stuff/Docs"},
        {{"pictures", "C:\\Users\\Ana\\Pictures", "S:\\Pictures", 1, 2}, std::nullopt},  // not in the order
        {{"documents", "C:\\Users\\Ana\\Documents", "D:\\Documents", 1, 2}, std::nullopt},
        {{"documents", "C:\\Users\\Ana\\Documents", "S:\\", 1, 2}, std::nullopt},
    };
    Plan order;
    order.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", 1, 1, 1}};
    for (const auto& c : cases) {
        // A moved folder counts only if the order names it and its target lies below the Shared
        // root. The drive letter's case doesn't matter, but the root itself is refused. The path
        // is written relative to the root with forward slashes.
        auto out = brought_folders(order, "S:\\", {c.moved}, {});
        ASSERT_EQ(out.size(), c.path ? 1u : 0u) << c.moved.to;
        if (!c.path) continue;
        EXPECT_EQ(out[0], (Brought{"documents", "Documents", c.moved.from, "share", *c.path, 1, 2, 0, 0}));
    }
}

TEST(WriteTransfer, WifiOnlyWhenAskedAndOldProfilesGo) {
    SharedDrive d;
    // Old numbered profiles and a leftover .tmp go when Wi-Fi isn't asked for, while an unrelated
    // file stays and the record's wifi is null.
    for (const char* old : {"1.xml", "2.xml", "3.xml", "7.xml.tmp"}) d.pc.put_file("S:\\.uxa-setup\\wifi\\" + std::string(old), "old key");
    d.pc.put_file("S:\\.uxa-setup\\wifi\\readme.txt", "kept");
    d.order.wifi = false;
    ASSERT_TRUE(d.write());
    EXPECT_EQ(d.record()["wifi"], nullptr);
    EXPECT_EQ(d.files("wifi"), (std::vector<std::string>{"readme.txt"}));

    d.order.wifi = true;
    // Dropping the first profile on each interface leaves one personal network, so only 1.xml is
    // written.
    d.pc.edit([](Json& j) { j["wlan"]["interfaces"][0]["profiles"].erase(0); j["wlan"]["interfaces"][1]["profiles"].erase(0); });
    ASSERT_TRUE(d.write());
    EXPECT_EQ(d.files("wifi"), (std::vector<std::string>{"1.xml", "readme.txt"}));

    // With no Wi-Fi service the step still succeeds, and the record's wifi is null.
    d.pc.edit([](Json& j) { j.erase("wlan"); });  // no Wi-Fi service
    ASSERT_TRUE(d.write());
    EXPECT_EQ(d.record()["wifi"], nullptr);
}

TEST(WriteTransfer, NoPictureOfAnotherKindAndFailuresThatStopTheStep) {
    SharedDrive d("plain-look");
    // The account picture comes from the machine's own search, and a ready BMP yields none. So the
    // record has no picture key and the look folder stays empty.
    d.order.account.picture = "C:\\somewhere\\else.png";  // the order's word doesn't count
    d.pc.put_file("C:\\Users\\Public\\AccountPictures\\S-1-5-21-1004336348-1177238915-682003330-1001\\x-Image448.bmp",
                  "BM");
    ASSERT_TRUE(d.write());
    EXPECT_FALSE(d.record()["account"].contains("picture"));
    EXPECT_EQ(d.files("look").size(), 0u);

    fs::remove_all(d.host(""));
    // A file in the .uxa-setup folder's place stops the step, and the error names
    // autoinstall.yaml.
    d.pc.put_file("S:\\.uxa-setup", "a file where the folder should be");
    auto failed = d.write();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Setup couldn't write autoinstall.yaml on the Shared drive (")) << failed.error();

    fs::remove(d.host(""));
    // With a folder where setup.json goes, the step stops with an error naming the record.
    fs::create_directories(d.host("setup.json"));  // a folder in the record's place
    failed = d.write();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Setup couldn't write setup.json on the Shared drive (")) << failed.error();
}

}  // namespace
}  // namespace uxa
