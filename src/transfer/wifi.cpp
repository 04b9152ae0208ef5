/*
 * Takes Windows' saved Wi-Fi profile XML, keeps the personal pre-shared-key networks once each,
 * and reads their names as plain text. wifi_profiles wipes every profile it drops, since profiles
 * read with keys may hold secrets. wifi_names decodes entities with a small reader that knows only
 * XML's five named entities and numeric references.
 */
#include "transfer/wifi.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "os/wlan.h"
#include "util/text.h"

namespace uxa {

namespace {

// The text between the first open tag and the close tag after it; nothing without both.
std::optional<std::string_view> element(std::string_view xml, std::string_view open, std::string_view close) {
    auto start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    // The close tag is searched for only after the open one, so an earlier stray close tag doesn't
    // cut the text.
    auto end = xml.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    return xml.substr(start, end - start);
}

std::string utf8_of(std::uint32_t c) {
    std::u16string wide;
    // Above the BMP a surrogate pair is built: 0x1F600 gives 0xD83D 0xDE00.
    if (c >= 0x10000) {
        wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        wide += static_cast<char16_t>(c);
    }
    return utf16_to_utf8(wide);
}

// One entity's text ("amp", "#233", "#xE9"); nothing for one XML doesn't define or a bad number.
std::optional<std::string> entity(std::string_view name) {
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    std::uint32_t c = 0;
    for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
              : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (v < 0) return std::nullopt;
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    // Zero, surrogates and values past U+10FFFF are refused; "#xE9" gives 233, which is "é".
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return utf8_of(c);
}

// XML text as it reads: each entity replaced once ("&amp;amp;" gives "&amp;").
std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The name is everything up to the next semicolon. If it isn't an entity, the ampersand is
        // copied as is and scanning goes on from the next character.
        auto semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        auto value = semi == std::string_view::npos ? std::nullopt : entity(text.substr(i + 1, semi - i - 1));
        if (value) {
            out += *value;
            // Jumping to the semicolon makes the decoded text final: "&amp;amp;" decodes only the
            // first "&amp;" and leaves "amp;" as text.
            i = semi;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void wipe(std::string& secret) {
    // The writes go through volatile so they are not dropped before clear.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

bool personal_network(const std::string& profile) {
    auto auth = element(profile, "<authentication>", "</authentication>");
    if (!auth) return false;
    std::string a = to_lower_ascii(trim(*auth));
    return a == "wpapsk" || a == "wpa2psk" || a == "wpa3sae";
}

std::vector<std::string> wifi_profiles(bool with_keys) {
    std::vector<std::string> all = os::wlan_profile_texts(with_keys);
    std::vector<std::string> taken;
    for (auto& p : all) {
        // Equal texts are taken once; every profile not taken is wiped before all is released.
        if (personal_network(p) && std::find(taken.begin(), taken.end(), p) == taken.end()) taken.push_back(std::move(p));
        else wipe(p);
    }
    return taken;
}

std::vector<std::string> wifi_names(const std::vector<std::string>& profiles) {
    std::vector<std::string> names;
    for (const auto& p : profiles)
        if (auto name = element(p, "<name>", "</name>")) names.push_back(xml_text(trim(*name)));
    return names;
}

}  // namespace uxa
