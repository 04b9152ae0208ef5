/*
 * Reads and writes JSON for records and events. parse_json parses text with a callback that
 * refuses duplicate keys and values nested past kMaxDepth, and turns library exceptions into a
 * returned message. Fields and fail_type give record readers field lookups and error messages that
 * name the dotted path of the field. The dump functions write compact text, either in the value's
 * own key order or, through sorted, with keys ordered at every depth, and append_json_string
 * writes one string directly.
 */
#include "util/json.h"

#include <set>

#include "util/text.h"

namespace uxa {

namespace {

// Rebuilds the value as a plain nlohmann::json, whose std::map objects order their keys, recursing
// into objects and arrays so nested keys are ordered too.
nlohmann::json sorted(const Json& v) {
    if (v.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = sorted(it.value());
        return out;
    }
    if (v.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v) out.push_back(sorted(e));
        return out;
    }
    return nlohmann::json(v);
}

}  // namespace

std::string dump_sorted(const Json& value) {
    // std::map orders keys with char_traits<char>, which compares bytes unsigned.
    return sorted(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
    // Bytes that aren't UTF-8 are replaced the library's way.
    if (!is_valid_utf8(text)) {
        out += dump_compact(Json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Bytes of 0x80 and above pass through as they are, since the text was already checked as
    // valid UTF-8.
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    // One set of seen keys per open object, to refuse duplicates.
    std::vector<std::set<std::string>> seen;
    std::string duplicate;
    bool too_deep = false;
    // Called by the parser for each event with the current depth; returning false makes the parser
    // discard that value.
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Copying or writing a value recurses once per level: a value nested
        // deeper than any record is dropped before it is built, or the stack runs out.
        if (depth > kMaxDepth) {
            too_deep = true;
            return false;
        }
        switch (event) {
            // Each object gets a fresh key set, so the same key in two sibling or nested objects
            // is not a duplicate.
            case Json::parse_event_t::object_start: seen.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case Json::parse_event_t::key:
                // Only the first duplicate found is kept for the message, though parsing continues
                // to the end.
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && duplicate.empty())
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    try {
        Json v = Json::parse(text.begin(), text.end(), watch);
        // Both checks run only after parsing succeeds, and depth is reported before duplicates.
        if (too_deep) return std::unexpected("the value is nested more than " + std::to_string(kMaxDepth) + " levels deep");
        if (!duplicate.empty()) return std::unexpected("duplicate field '" + duplicate + "'");
        return v;
    } catch (const Json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
            what = what.substr(close + 2);
        return std::unexpected(what);
    }
}

Fields::Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

bool Fields::has(std::string_view key) const { return object_.contains(std::string(key)); }

std::string Fields::name(std::string_view key) const {
    // Builds the dotted path used in messages: where "look" and key "wallpaper" give
    // "look.wallpaper"; at the top level the key stands alone.
    return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

const Json& Fields::at(std::string_view key) const {
    auto it = object_.find(std::string(key));
    if (it == object_.end()) throw ReadError("missing field '" + name(key) + "'");
    return *it;
}

void fail_type(const std::string& where, const char* expected) {
    // With no path the message speaks of the whole value, otherwise of the named field.
    throw ReadError(where.empty() ? std::string("the value is not ") + expected
                                  : "field '" + where + "' is not " + expected);
}

}  // namespace uxa
