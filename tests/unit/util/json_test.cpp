/*
 * Tests the strict JSON reader and the JSON writers. read_record fills a struct through that
 * type's static read(Fields), and its errors name the failing field by path, such as items[0].n.
 * parse_json refuses duplicate keys and any nesting deeper than kMaxDepth. dump_sorted,
 * dump_compact and append_json_string are checked against each other and against the library's own
 * output.
 */
#include <gtest/gtest.h>

#include "util/json.h"

namespace uxa {
namespace {

// Smallest nested record: one required unsigned 32-bit field. An item without "n", or with a value
// past 4294967295, fails, and the error names it by its path inside the array.
struct Inner {
    std::uint32_t n;
    static Inner read(const Fields& f) { return {f.get<std::uint32_t>("n")}; }
};

struct Outer {
    std::string name;
    std::optional<std::uint64_t> size;
    std::vector<Inner> items;
    bool flag;
    // The fields are read in declaration order straight into aggregate initialization. size goes
    // through opt, so a null reads as an empty optional; the other three fields are required.
    static Outer read(const Fields& f) {
        return {f.get<std::string>("name"), f.opt<std::uint64_t>("size"), f.get<std::vector<Inner>>("items"),
                f.get<bool>("flag")};
    }
};

TEST(StrictReader, ReadsRecordsAndIgnoresUnknownKeys) {
    // The unknown "extra" key is skipped, not refused. The space after the closing brace is
    // accepted, unlike the trailing x in the error cases.
    auto r = read_record<Outer>(R"({"name":"a","size":null,"items":[{"n":1},{"n":2}],"flag":true,"extra":[1]} )");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "a");
    EXPECT_FALSE(r->size);
    ASSERT_EQ(r->items.size(), 2u);
    EXPECT_EQ(r->items[1].n, 2u);
}

TEST(StrictReader, ErrorsNameTheField) {
    struct Case {
        const char* text;
        const char* error_part;
    } cases[] = {
        {R"({"size":1,"items":[],"flag":true})", "missing field 'name'"},
        {R"({"name":5,"items":[],"flag":true})", "field 'name' is not a string"},
        {R"({"name":"a","size":-1,"items":[],"flag":true})", "field 'size' is not an unsigned integer"},
        {R"({"name":"a","items":[{"n":4294967296}],"flag":true})", "field 'items[0].n'"},
        {R"({"name":"a","items":[{}],"flag":true})", "missing field 'items[0].n'"},
        {R"({"name":"a","name":"b","items":[],"flag":true})", "duplicate field 'name'"},
        {R"({"name":"a","items":[],"flag":true} x)", "parse error"},
        {R"({"name":"a","items":[],"flag":1})", "field 'flag' is not a boolean"},
        {R"([1])", "the value is not an object"},
        {"", "parse error"},
    };
    // Each case only has to contain its error_part, so a message may carry more context. The
    // 4294967296 case checks just the path because that value is one past the 32-bit maximum.
    for (const auto& c : cases) {
        auto r = read_record<Outer>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " gave: " << r.error();
    }
}

TEST(StrictReader, DuplicatesInNestedObjectsAreRefusedButEqualKeysInSiblingsAreNot) {
    // Duplicate keys are refused inside nested objects too. Keys are scoped per object, so the
    // same key in two sibling array elements is allowed.
    EXPECT_FALSE(parse_json(R"({"a":{"x":1,"x":2}})"));
    EXPECT_TRUE(parse_json(R"([{"x":1},{"x":2}])"));
}

TEST(StrictReader, ValuesNestedDeeperThanTheLimitAreRefusedNotBuilt) {
    auto nested = [](int levels, const char* open, const char* close) {
        std::string t;
        for (int i = 0; i < levels; ++i) t += open;
        t += "1";
        for (int i = 0; i < levels; ++i) t += close;
        return t;
    };
    // Exactly kMaxDepth levels still parse, in both array and object form. Only one level more is
    // refused.
    EXPECT_TRUE(parse_json(nested(kMaxDepth, "[", "]")));
    EXPECT_TRUE(parse_json(nested(kMaxDepth, "{\"a\":", "}")));
    // Deep enough to run the stack out when copied, as a page command's args are.
    for (const auto& text : {nested(kMaxDepth + 1, "[", "]"), nested(100000, "[", "]"), nested(100000, "{\"a\":", "}"),
                             "{\"cmd\":\"plan\",\"args\":" + nested(100000, "[", "]") + "}"}) {
        // The 100000-level inputs must fail with the depth message rather than crash the stack.
        // The last one buries the deep value inside a command's args.
        auto r = parse_json(text);
        ASSERT_FALSE(r) << text.substr(0, 40);
        EXPECT_NE(r.error().find("nested more than"), std::string::npos) << r.error();
    }
}

TEST(JsonWriters, SortedDumpOrdersKeysByBytesAtEveryDepth) {
    Json v = {{"type", "step"}, {"id", "room"}, {"Z", 1}, {"\xc3\xa9", 2}, {"nested", {{"b", 1}, {"a", 2}}}};
    // Keys sort by raw bytes at every level. Uppercase Z comes before the lowercase keys, and the
    // two-byte UTF-8 key, whose lead byte is above 0x7F, comes last.
    EXPECT_EQ(dump_sorted(v), "{\"Z\":1,\"id\":\"room\",\"nested\":{\"a\":2,\"b\":1},\"type\":\"step\",\"\xc3\xa9\":2}");
    // dump_compact does not sort: its output begins with type, the first key written.
    EXPECT_EQ(dump_compact(v).substr(0, 15), "{\"type\":\"step\",");
}

// Written straight out, a text reads exactly as the library writes it:
// escapes, every control byte, UTF-8 kept, and bytes that aren't UTF-8
// (overlong, surrogates, past U+10FFFF, cut short) replaced the library's way.
TEST(JsonWriters, AStringAppendedReadsAsTheLibraryWritesIt) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    // The control case holds all 32 bytes below 0x20 plus DEL, so every escape the library makes
    // is compared.
    const std::string cases[] = {"", "plain", "quote \" and \\ slash /", controls + "\x7f", "Página ✓ 😀",
                                 "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe2\x82", "\xff ok"};
    for (const auto& text : cases) {
        std::string out = "[";
        append_json_string(out, text);
        // Each text is appended after an existing bracket, so append_json_string must add to out
        // rather than replace it.
        EXPECT_EQ(out, "[" + dump_compact(Json(text))) << text;
    }
}

}  // namespace
}  // namespace uxa
