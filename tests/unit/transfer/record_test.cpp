// The transfer record's and the installer answers' texts, the image kinds and
// the pictures found inside an account-picture container.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "support/sim_pc.h"
#include "transfer/picture.h"
#include "transfer/record.h"
#include "util/text.h"

namespace uxa {
namespace {

// Reads the expected bytes in binary mode, so the comparison is byte for byte, line ends included.
std::string golden(const std::string& name) {
    std::ifstream f(test::source_dir() + "/tests/unit/transfer/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Region sample_region() {
    return {"pt_BR.UTF-8", {"br", ""}, "America/Sao_Paulo", "pt-BR", "00000416", "E. South America Standard Time"};
}

// Fills every field of the record, so the golden file covers every key render_transfer can write.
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
    // The rendered text must equal the golden setup.json byte for byte.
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
    // The startup key is written only for "uxa" and "windows", never for "later", an empty text or
    // none. The startup_choice key is written exactly when the choice holds a value, even false.
    for (const auto& c : cases) {
        t.startup = c.startup;
        t.startup_choice = c.choice;
        Json j = parse_json(render_transfer(t)).value();
        EXPECT_EQ(j.contains("startup"), c.startup_key) << c.startup.value_or("(none)");
        EXPECT_EQ(j.contains("startup_choice"), c.choice_key);
        if (c.startup_key) {
            EXPECT_EQ(j["startup"], *c.startup);
        }
        // The sample's source has no linux key, since that optional is empty.
        EXPECT_FALSE(j["source"].contains("linux"));
        EXPECT_EQ(j.back(), true);  // "complete" closes the record
    }
    // Emptied lists still render as [], a missing wifi as null, and a missing picture leaves no
    // key at all. The text ends at the closing brace with no newline after it.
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
    // Writes the text to a temporary file and lets python3's yaml.safe_load read it. The result is
    // printed back as JSON and parsed.
    std::string path = test::make_temp_dir() + "/autoinstall.yaml";
    std::ofstream(path, std::ios::binary) << text;
    std::string cmd = "python3 -c 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' " + path;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A failing reader leaves no output, and the function then returns a null Json, which fails
    // every comparison.
    EXPECT_EQ(::pclose(p), 0) << "python3-yaml is needed";
    return parse_json(out).value_or(Json());
}

TEST(Autoinstall, ReadsAsYamlIntoTheInstallersAnswers) {
    Account account{"Ana \"Nina\" Lima sé", "ana", "ana-laptop", std::nullopt};
    std::string hash = "$6$rounds=656000$abcdefghijklmnop$" + std::string(86, 'x');
    std::string text = render_autoinstall(sample_region(), account, hash);
    // The installer's YAML reader and the JSON parser must build the same tree, so the answers are
    // JSON text that also reads as YAML.
    Json expected = parse_json(R"({"autoinstall": {
        "codecs": {"install": true}, "drivers": {"install": true},
        "early-commands": ["/usr/lib/uxa/move/uxa-move install-target /run/uxa/shared"],
        "error-commands": ["/usr/lib/uxa/move/uxa-move install-failed /run/uxa/shared"],
        "identity": {"hostname": "ana-laptop", "password": "HASH", "realname": "Ana \"Nina\" Lima sé", "username": "ana"},
        "interactive-sections": [],
        "keyboard": {"layout": "br", "variant": ""},
        "late-commands": ["/usr/lib/uxa/move/uxa-move finish-install /run/uxa/shared /target"],
        "locale": "pt_BR.UTF-8",
        "storage": {"config": [{"id": "uxa-placeholder", "match": {"serial": "uxa-install-target-did-not-run"},
                                "preserve": true, "type": "disk"}]},
        "timezone": "America/Sao_Paulo", "updates": "security", "version": 1}})").value();
    // The placeholder HASH is swapped for the real hash after parsing, so the expected tree holds
    // it exactly as given.
    expected["autoinstall"]["identity"]["password"] = hash;
    EXPECT_EQ(yaml_as_json(text), expected);
    EXPECT_EQ(parse_json(text).value(), expected);
    // Keys in byte order at every level: the file reads codecs first and version last.
    EXPECT_TRUE(text.starts_with("{\n  \"autoinstall\": {\n    \"codecs\": {\n      \"install\": true\n    },"));
    EXPECT_TRUE(text.ends_with("    \"version\": 1\n  }\n}"));
    // With no picture in the account, the answers must match the golden autoinstall.yaml byte for
    // byte.
    EXPECT_EQ(render_autoinstall(sample_region(), {"Ana Lima", "ana", "ana-laptop", std::nullopt}, hash),
              golden("autoinstall.yaml"));
}

// One text per class of character that YAML forbids (C0, DEL, C1) or folds
// (U+0085, U+2028, U+2029) or may take for a byte order mark (U+FEFF): the
// installer's reader gives back what was written.
TEST(Autoinstall, EveryTextComesBackAsWritten) {
    const std::string classes[] = {"\x01", "\n", "\t", "\x1F", "\x7F", "\xC2\x80", "\xC2\x85",
                                   "\xC2\x9F", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF"};
    std::string hash = "$6$rounds=656000$abcdefghijklmnop$" + std::string(86, 'x');
    // Each name puts one character class between two words. Outside line feeds and tabs, any raw
    // occurrence of that class in the text means it was written unescaped.
    for (const auto& c : classes) {
        std::string name = "Ana" + c + "Lima";
        std::string text = render_autoinstall(sample_region(), {name, "ana", "ana-pc", std::nullopt}, hash);
        // Line feeds and tabs stand raw only in the layout, never inside a text.
        if (c != "\n" && c != "\t") EXPECT_EQ(text.find(c), std::string::npos) << "written raw: " << Json(c).dump();
        // Whatever the class, the real name must come back intact through the installer's reader.
        EXPECT_EQ(yaml_as_json(text)["autoinstall"]["identity"]["realname"], name) << Json(c).dump();
    }
}

// The answers are the ones the installer accepts, whatever the order's region says:
// a Latin layout before one without Latin letters, tzdata's zone, a supported locale.
TEST(Autoinstall, RegionAsTheInstallerAcceptsIt) {
    std::string hash = "$6$rounds=656000$abcdefghijklmnop$" + std::string(86, 'x');
    Account account{"Ana Lima", "ana", "ana-pc", std::nullopt};
    // A Russian layout has no Latin letters, so us is placed first with an Alt+Shift toggle and an
    // empty variant for each of the two layouts. Asia/Calcutta becomes Asia/Kolkata. Serbian Latin
    // keeps its locale and variant. Empty or unknown values fall back to us, en_US.UTF-8 and
    // Etc/UTC.
    const std::tuple<Region, Json, const char*, const char*> cases[] = {
        {{"en_US.UTF-8", {"ru", ""}, "Asia/Calcutta", "en-AE", "00000419", "India Standard Time"},
         Json::parse(R"({"layout": "us,ru", "toggle": "alt_shift_toggle", "variant": ","})"), "en_US.UTF-8",
         "Asia/Kolkata"},
        {{"sr_RS.UTF-8@latin", {"rs", "latin"}, "Europe/Belgrade", "sr-Latn-RS", "0000081A", ""},
         Json::parse(R"({"layout": "rs", "variant": "latin"})"), "sr_RS.UTF-8@latin", "Europe/Belgrade"},
        {{"", {"", ""}, "", "", "", ""}, Json::parse(R"({"layout": "us", "variant": ""})"), "en_US.UTF-8", "Etc/UTC"},
        {{"xx_YY.UTF-8", {"zz", "q"}, "Mars/Olympus", "", "", ""}, Json::parse(R"({"layout": "us", "variant": ""})"),
         "en_US.UTF-8", "Etc/UTC"},
    };
    for (const auto& [region, keyboard, locale, zone] : cases) {
        std::string text = render_autoinstall(region, account, hash);
        Json a = yaml_as_json(text)["autoinstall"];
        EXPECT_EQ(a["keyboard"], keyboard) << text;
        EXPECT_EQ(a["locale"], locale);
        EXPECT_EQ(a["timezone"], zone);
    }
    // Keys in byte order: layout, toggle, variant.
    std::string text = render_autoinstall(std::get<0>(cases[0]), account, hash);
    EXPECT_NE(text.find("\"layout\": \"us,ru\",\n      \"toggle\": \"alt_shift_toggle\",\n      \"variant\": \",\""),
              std::string::npos);
}

// Wallpapers may be JPEG, PNG or BMP, while pictures may only be JPEG or PNG. FF D8 alone marks a
// JPEG and BM alone marks a BMP, but three bytes of the PNG signature are too few. GIF and WebP
// are neither.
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

// A PNG signature, a body, then the eight-byte IEND chunk end, including its CRC bytes, which
// closes a PNG in a container.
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
    // A JPEG runs from FF D8 FF to the last FF D9 before the next start, and a PNG runs from its
    // signature through the first IEND. The longest candidate wins. In the tie case the JPEG is 3
    // + (kPng.size() - 5) + 2 = kPng.size() bytes, and the PNG wins.
    for (const auto& c : cases) EXPECT_EQ(picture_in_container(c.data), c.picture) << c.what;
}

// The rules read literally, one search per start: the one-pass search must agree.
std::optional<std::string> container_by_the_rules(std::string_view data) {
    std::vector<std::string_view> found;
    // For each JPEG start, the end is the last FF D9 in the data before the next start. A
    // candidate is kept only if that end lies after the start.
    for (auto start = data.find("\xFF\xD8\xFF"); start != std::string_view::npos;) {
        auto next = data.find("\xFF\xD8\xFF", start + 1);
        auto end = data.substr(0, next == std::string_view::npos ? data.size() : next).rfind("\xFF\xD9");
        if (end != std::string_view::npos && end > start) found.push_back(data.substr(start, end + 2 - start));
        start = next;
    }
    const std::string_view sig("\x89PNG\r\n\x1A\n", 8), iend("IEND\xAE\x42\x60\x82", 8);
    // Every PNG signature, overlapping ones included, gives a candidate ending at the first IEND
    // after it.
    for (auto at = data.find(sig); at != std::string_view::npos; at = data.find(sig, at + 1)) {
        auto end = data.find(iend, at + sig.size());
        if (end != std::string_view::npos) found.push_back(data.substr(at, end + iend.size() - at));
    }
    std::optional<std::string_view> best;
    // With >=, ties go to the later candidate. Since all JPEGs are listed before all PNGs, a tie
    // between the two kinds goes to the PNG.
    for (auto c : found)
        if (!best || c.size() >= best->size()) best = c;
    return best ? std::optional(std::string(*best)) : std::nullopt;
}

TEST(Container, OnePassAgreesWithTheRulesOnRandomContainers) {
    // Pieces of the markers, so that starts, ends and signatures meet and overlap.
    const std::string pieces[] = {"\xFF", "\xD8", "\xD9", "\xFF\xD8\xFF", "\xFF\xD9", std::string("\x89PNG\r\n\x1A\n", 8),
                                  "IEND\xAE\x42\x60\x82", "IEND", "x", "\x89PNG"};
    // A fixed seed makes any failing container reproducible. Each round joins 0 to 23 random
    // pieces.
    std::mt19937 random(22);
    for (int round = 0; round < 20000; ++round) {
        std::string data;
        for (int n = random() % 24; n > 0; --n) data += pieces[random() % std::size(pieces)];
        // repair_utf8 lets the failing bytes be shown as JSON text.
        ASSERT_EQ(picture_in_container(data), container_by_the_rules(data)) << Json(repair_utf8(data)).dump();
    }
}

// The search is one pass: many starts without an end cost no more than their length.
TEST(Container, ManyStartsWithoutEnds) {
    std::string starts;
    // 2^20 starts make 3 MiB with no end. A search that rescanned from every start would take time
    // quadratic in that length.
    for (int i = 0; i < 1 << 20; ++i) starts += "\xFF\xD8\xFF";
    EXPECT_EQ(picture_in_container(starts), std::nullopt);
    std::string signatures;
    for (int i = 0; i < 1 << 18; ++i) signatures += std::string("\x89PNG\r\n\x1A\n", 8);
    // With 2^18 overlapping signatures and one IEND at the end, the first signature's span, the
    // whole text, is the longest.
    EXPECT_EQ(picture_in_container(signatures + "IEND\xAE\x42\x60\x82"), signatures + "IEND\xAE\x42\x60\x82");
}

}  // namespace
}  // namespace uxa
