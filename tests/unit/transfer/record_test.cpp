// The transfer record's and the installer answers' texts, the image kinds and
// the pictures found inside an account-picture container.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/sim_pc.h"
#include "transfer/picture.h"
#include "transfer/record.h"

namespace uxa {
namespace {

std::string golden(const std::string& name) {
    std::ifstream f(test::source_dir() + "/tests/unit/transfer/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Region sample_region() {
    return {"pt_BR.UTF-8", {"br", ""}, "America/Sao_Paulo", "pt-BR", "00000416", "E. South America Standard Time"};
}

Transfer sample_transfer() {
    Transfer t;
    t.created = "2026-12-13T06:30:05Z";
    t.setup_version = "0.1.0";
    t.source = {"Windows 11 Pro 24H2", "ANA-LAPTOP", "Ana", std::nullopt};
    t.partitions = {"5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01", "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03",
                    "a1b2c3d4-0000-4000-8000-000000000001", "a1b2c3d4-0000-4000-8000-000000000002",
                    "a1b2c3d4-0000-4000-8000-000000000003"};
    t.account = {"Ana Lima", "ana", "ana-laptop", ".uxa-setup/look/account.png"};
    t.region = sample_region();
    t.dark = true;
    t.accent = "#e8841a";
    t.wallpaper = ".uxa-setup/look/wallpaper.png";
    t.folders = {{"documents", "Documents", "C:\\Users\\Ana\\Documents", "share", "Documents", 12, 3400, 0, 0},
                 {"music", "Music", "C:\\Users\\Ana\\Music", "copy", ".uxa-setup/files/music", 3, 900, 1, 2}};
    t.wifi = ".uxa-setup/wifi";
    t.browsers = Json::array({Json{{"id", "edge-default"}, {"name", "Microsoft Edge"}}});
    t.startup = "uxa";
    t.startup_choice = true;
    return t;
}

TEST(RenderTransfer, MatchesTheGoldenFile) {
    EXPECT_EQ(render_transfer(sample_transfer()), golden("setup.json"));
}

TEST(RenderTransfer, OptionalKeysAndEmptyLists) {
    Transfer t = sample_transfer();
    struct Case {
        std::optional<std::string> startup;
        std::optional<bool> choice;
        bool startup_key, choice_key;
    } cases[] = {{"uxa", true, true, true},       {"windows", false, true, true}, {"later", std::nullopt, false, false},
                 {std::nullopt, false, false, true}, {"", std::nullopt, false, false}};
    for (const auto& c : cases) {
        t.startup = c.startup;
        t.startup_choice = c.choice;
        Json j = parse_json(render_transfer(t)).value();
        EXPECT_EQ(j.contains("startup"), c.startup_key) << c.startup.value_or("(none)");
        EXPECT_EQ(j.contains("startup_choice"), c.choice_key);
        if (c.startup_key) {
            EXPECT_EQ(j["startup"], *c.startup);
        }
        EXPECT_FALSE(j["source"].contains("linux"));
        EXPECT_EQ(j.back(), true);  // "complete" closes the record
    }
    t.folders.clear();
    t.browsers = Json::array();
    t.wifi.reset();
    t.wallpaper.reset();
    t.account.picture.reset();
    std::string text = render_transfer(t);
    EXPECT_NE(text.find("\"folders\": [],\n"), std::string::npos);
    EXPECT_NE(text.find("\"wifi\": null,\n"), std::string::npos);
    EXPECT_EQ(text.find("picture"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

// What a YAML reader (the installer's) makes of the answers.
Json yaml_as_json(const std::string& text) {
    std::string path = test::make_temp_dir() + "/autoinstall.yaml";
    std::ofstream(path, std::ios::binary) << text;
    std::string cmd = "python3 -c 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' " + path;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << "python3-yaml is needed";
    return parse_json(out).value_or(Json());
}

TEST(Autoinstall, ReadsAsYamlIntoTheInstallersAnswers) {
    Account account{"Ana \"Nina\" Lima: sé", "ana", "ana-laptop", std::nullopt};
    std::string hash = "$6$rounds=656000$abcdefghijklmnop$" + std::string(86, 'x');
    std::string text = render_autoinstall(sample_region(), account, hash);
    Json expected = parse_json(R"({"autoinstall": {
        "codecs": {"install": true}, "drivers": {"install": true},
        "early-commands": ["/usr/lib/uxa/move/uxa-move install-target /run/uxa/shared"],
        "error-commands": ["/usr/lib/uxa/move/uxa-move install-failed /run/uxa/shared"],
        "identity": {"hostname": "ana-laptop", "password": "HASH", "realname": "Ana \"Nina\" Lima: sé", "username": "ana"},
        "interactive-sections": [],
        "keyboard": {"layout": "br", "variant": ""},
        "late-commands": ["/usr/lib/uxa/move/uxa-move finish-install /run/uxa/shared /target"],
        "locale": "pt_BR.UTF-8",
        "storage": {"config": [{"id": "uxa-placeholder", "match": {"serial": "uxa-install-target-did-not-run"},
                                "preserve": true, "type": "disk"}]},
        "timezone": "America/Sao_Paulo", "updates": "security", "version": 1}})").value();
    expected["autoinstall"]["identity"]["password"] = hash;
    EXPECT_EQ(yaml_as_json(text), expected);
    EXPECT_EQ(parse_json(text).value(), expected);
    // Keys in byte order at every level: the file reads codecs first and version last.
    EXPECT_TRUE(text.starts_with("{\n  \"autoinstall\": {\n    \"codecs\": {\n      \"install\": true\n    },"));
    EXPECT_TRUE(text.ends_with("    \"version\": 1\n  }\n}"));
    EXPECT_EQ(render_autoinstall(sample_region(), {"Ana Lima", "ana", "ana-laptop", std::nullopt}, hash),
              golden("autoinstall.yaml"));
}

TEST(ImageKinds, WallpaperAndPicture) {
    struct Case {
        std::string bytes;
        std::optional<std::string> wallpaper, picture;
    } cases[] = {
        {"", std::nullopt, std::nullopt},
        {"\xFF", std::nullopt, std::nullopt},
        {"\xFF\xD8", "jpg", "jpg"},
        {"\xFF\xD8\xFF\xE0 JFIF", "jpg", "jpg"},
        {"\x89PNG\r\n\x1A\n", "png", "png"},
        {"\x89PN", std::nullopt, std::nullopt},
        {"BM\x36\x00", "bmp", std::nullopt},
        {"BM", "bmp", std::nullopt},
        {"GIF89a", std::nullopt, std::nullopt},
        {"RIFF....WEBP", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_kind(c.bytes), c.wallpaper) << c.bytes;
        EXPECT_EQ(picture_kind(c.bytes), c.picture) << c.bytes;
    }
}

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDRdata" + "IEND\xAE\x42\x60\x82";

TEST(Container, TheLongestImageInside) {
    std::string small = "\xFF\xD8\xFF" "small" "\xFF\xD9";
    std::string large = "\xFF\xD8\xFF" "a much larger picture" "\xFF\xD9";
    struct Case {
        const char* what;
        std::string data;
        std::optional<std::string> picture;
    } cases[] = {
        {"small then large JPEG", "head" + small + "gap" + large + "tail", large},
        {"large then small JPEG", "head" + large + "gap" + small, large},
        {"a JPEG runs to the last end before the next start", "\xFF\xD8\xFF" "a\xFF\xD9" "b\xFF\xD9" "c",
         "\xFF\xD8\xFF" "a\xFF\xD9" "b\xFF\xD9"},
        {"only a PNG", "head" + kPng + "tail", kPng},
        {"PNG without its end", "head" + kPng.substr(0, 12), std::nullopt},
        {"JPEG without an end marker", "\xFF\xD8\xFF" "no end", std::nullopt},
        {"nothing", "just bytes", std::nullopt},
        {"too short", "\xFF\xD8", std::nullopt},
        {"equal lengths: the PNG, later in order", "\xFF\xD8\xFF" + std::string(kPng.size() - 5, 'j') + "\xFF\xD9" + kPng,
         kPng},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_in_container(c.data), c.picture) << c.what;
}

}  // namespace
}  // namespace uxa
