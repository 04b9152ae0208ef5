// The installer's answers are JSON text read by a YAML reader. Every Unicode
// scalar value, in texts of a few thousand, goes through the writer and comes
// back from both of the system's YAML readers (PyYAML's own and libyaml's) as
// it went in: no character is refused, folded or dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "answers/answers.h"
#include "support/sim_pc.h"
#include "util/text.h"

namespace uxa {
namespace {

// The document as each reader gives it back, as JSON; nothing when a reader refused it.
std::vector<Json> read_back(const std::string& text) {
    std::string path = test::make_temp_dir() + "/answers.yaml";
    std::ofstream(path, std::ios::binary) << text;
    std::string cmd =
        "python3 -c 'import json,sys,yaml\n"
        "text = open(sys.argv[1], \"rb\").read()\n"
        "for loader in (yaml.SafeLoader, yaml.CSafeLoader):\n"
        "    print(json.dumps(yaml.load(text, Loader=loader)))' " + path;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << "a YAML reader refused the text (python3-yaml is needed)";
    std::vector<Json> docs;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        docs.push_back(parse_json(out.substr(start, end - start)).value_or(Json()));
    return docs;
}

TEST(YamlText, EveryScalarValueComesBackAsWritten) {
    constexpr char32_t kPiece = 0x2000;
    Json texts = Json::array();
    for (char32_t first = 0; first <= 0x10FFFF; first += kPiece) {
        std::u16string units;
        for (char32_t c = first; c < first + kPiece; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;  // no scalar values
            if (c < 0x10000) {
                units += static_cast<char16_t>(c);
            } else {
                units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        texts.push_back(utf16_to_utf8(units));
    }
    Json doc = {{"identity", {{"realname", texts}}}};
    auto docs = read_back(yaml_text(doc));
    ASSERT_EQ(docs.size(), 2u);
    for (const auto& back : docs) {
        const Json& got = back["identity"]["realname"];
        ASSERT_EQ(got.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(got[i], texts[i]) << "texts from U+" << std::hex << i * kPiece << " came back changed";
    }
}

// Text that isn't UTF-8 is written as U+FFFD, never as bytes a reader refuses.
TEST(YamlText, BytesThatAreNotUtf8) {
    const std::string cases[] = {"Ana\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "Ana\xE2\x80"};
    Json names = Json::array();
    for (const auto& bytes : cases) names.push_back(bytes);
    Json doc = {{"names", names}};
    Json written = parse_json(yaml_text(doc)).value();
    auto docs = read_back(yaml_text(doc));
    ASSERT_EQ(docs.size(), 2u);
    for (const auto& back : docs) {
        ASSERT_EQ(back["names"].size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            std::string name = back["names"][i].get<std::string>();
            EXPECT_NE(name.find("\xEF\xBF\xBD"), std::string::npos) << Json(name).dump();
            EXPECT_EQ(name, written["names"][i].get<std::string>());
        }
    }
}

}  // namespace
}  // namespace uxa
