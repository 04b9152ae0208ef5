/*
 * Finds a profile's default search engine and reduces it to a short id. For Chromium the
 * Preferences JSON is read, the host of the engine's url template is tried first and its short
 * name second. For Firefox the compressed search.json.mozlz4 is unpacked by read_mozlz4, the
 * default engine is found by id in the engines list, with fallbacks to other metadata names. The
 * helpers at and text_at walk nested objects and give null or an empty string on any missing key
 * or wrong type.
 */
#include "browsers/search.h"

#include "browsers/rules.h"
#include "browsers/text_file.h"
#include "os/files.h"
#include "util/lz4.h"

namespace uxa {

namespace {

// Upper bound, 64 MiB, on the decompressed size handed to the decoder.
constexpr std::size_t kMaxDecoded = 64u << 20;

// An empty key list returns j itself; each step needs an object holding the key.
const Json* at(const Json& j, std::initializer_list<const char*> keys) {
    const Json* p = &j;
    for (const char* k : keys) {
        if (!p->is_object()) return nullptr;
        auto it = p->find(k);
        if (it == p->end()) return nullptr;
        p = &*it;
    }
    return p;
}

std::string text_at(const Json& j, std::initializer_list<const char*> keys) {
    const Json* v = at(j, keys);
    // A missing key and a non-string value both give an empty string, which callers treat alike.
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> chromium_search(const std::string& profile_dir) {
    auto prefs = read_json_file(os::join_path(profile_dir, "Preferences"));
    if (!prefs) return std::nullopt;
    const Json* data = at(*prefs, {"default_search_provider_data", "template_url_data"});
    if (!data || !data->is_object()) return std::nullopt;
    // The host found in the template wins; the short name is looked up only when no host or no
    // known host is found.
    if (auto host = site_host(text_at(*data, {"url"})))
        if (auto id = search_by_host(*host)) return id;
    return search_by_name(text_at(*data, {"short_name"}));
}

std::optional<Json> read_mozlz4(std::string_view bytes) {
    static constexpr std::string_view kMagic("mozLz40\0", 8);
    // Eight bytes of magic and a four-byte size make a twelve-byte header; anything shorter is
    // refused.
    if (bytes.size() < 12 || bytes.substr(0, 8) != kMagic) return std::nullopt;
    std::uint32_t size = 0;
    // The size is little-endian: bytes 01 02 00 00 give 0x0201 = 513.
    for (int i = 0; i < 4; ++i) size |= std::uint32_t(static_cast<std::uint8_t>(bytes[8 + i])) << (8 * i);
    auto decoded = lz4_decode_block(bytes.substr(12), size, kMaxDecoded);
    if (!decoded) return std::nullopt;
    auto json = parse_json(*decoded);
    if (!json) return std::nullopt;
    return std::move(*json);
}

std::optional<std::string> firefox_search(const std::string& profile_dir) {
    auto bytes = read_text_file(os::join_path(profile_dir, "search.json.mozlz4"));
    if (!bytes) return std::nullopt;
    auto json = read_mozlz4(*bytes);
    if (!json) return std::nullopt;
    std::string name;
    std::string wanted = text_at(*json, {"metaData", "defaultEngineId"});
    // With a default id the display name of the matching engine is used; if no engine matches,
    // name stays empty and falls through below.
    if (!wanted.empty()) {
        const Json* engines = at(*json, {"engines"});
        if (engines && engines->is_array())
            for (const auto& e : *engines)
                if (e.is_object() && text_at(e, {"id"}) == wanted) {
                    name = text_at(e, {"_name"});
                    break;
                }
    } else {
        name = text_at(*json, {"metaData", "current"});
    }
    // An untouched profile names Firefox's own choice only here.
    if (name.empty()) name = text_at(*json, {"metaData", "appDefaultEngineId"});
    return search_by_name(name);
}

}  // namespace uxa
