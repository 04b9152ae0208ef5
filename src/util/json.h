// JSON conventions: records write their keys in field order (ordered_json);
// events write theirs in ascending byte order (dump_sorted). Readers are strict:
// one value, no trailing junk, no duplicate keys, and every missing or mistyped
// field is an error that names it. Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace uxa {

using Json = nlohmann::ordered_json;

// Compact text with object keys in ascending byte order, at every depth.
std::string dump_sorted(const Json& value);
// An optional field as a record writes it: the value, or null.
template <class T>
Json or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Compact text in the value's own key order.
std::string dump_compact(const Json& value);
// A text as dump_compact writes it, quotes included, appended without making a
// Json: records of many rows write each row straight out.
void append_json_string(std::string& out, std::string_view text);

inline constexpr int kMaxDepth = 256;

// Parses exactly one JSON value (white space around it allowed); rejects
// duplicate keys and values nested more than kMaxDepth levels. The error is the reader's own description with its place.
std::expected<Json, std::string> parse_json(std::string_view text);

// Thrown only inside a reader; read_record turns it into a returned error.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Fields;

template <class T>
concept Record = requires(const Fields& f) {
    { T::read(f) } -> std::same_as<T>;
};

// A view of one JSON object being read into a record.
class Fields {
public:
    Fields(const Json& object, std::string where);

    template <class T>
    T get(std::string_view key) const {
        return convert<T>(at(key), name(key));
    }
    // Missing or null gives nothing; any other type mismatch is an error.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        auto it = object_.find(std::string(key));
        if (it == object_.end() || it->is_null()) return std::nullopt;
        return convert<T>(*it, name(key));
    }
    bool has(std::string_view key) const;
    const Json& raw() const { return object_; }

    template <class T>
    static T convert(const Json& v, const std::string& where);

private:
    const Json& at(std::string_view key) const;
    std::string name(std::string_view key) const;

    const Json& object_;
    std::string where_;
};

[[noreturn]] void fail_type(const std::string& where, const char* expected);

template <class T>
T Fields::convert(const Json& v, const std::string& where) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) fail_type(where, "a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) fail_type(where, "a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) fail_type(where, "a number");
        return v.get<double>();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
            fail_type(where, "an unsigned integer");
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<T>::max()) fail_type(where, "a smaller unsigned integer");
        return static_cast<T>(n);
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.is_number_integer()) fail_type(where, "an integer");
        auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
            fail_type(where, "a smaller integer");
        return static_cast<T>(n);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (Record<T>) {
        if (!v.is_object()) fail_type(where, "an object");
        return T::read(Fields(v, where));
    } else {
        // std::vector<U> and std::optional<U>
        using U = typename T::value_type;
        if constexpr (std::is_same_v<T, std::optional<U>>) {
            if (v.is_null()) return std::nullopt;
            return convert<U>(v, where);
        } else {
            if (!v.is_array()) fail_type(where, "an array");
            T out;
            for (std::size_t i = 0; i < v.size(); ++i)
                out.push_back(convert<U>(v[i], where + "[" + std::to_string(i) + "]"));
            return out;
        }
    }
}

// Reads a record (or any convertible type) from a parsed value.
template <class T>
std::expected<T, std::string> read_value(const Json& v) {
    try {
        return Fields::convert<T>(v, "");
    } catch (const ReadError& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Parses text strictly and reads it as T.
template <class T>
std::expected<T, std::string> read_record(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    return read_value<T>(*parsed);
}

}  // namespace uxa
