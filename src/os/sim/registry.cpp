/*
 * Reads and writes the simulated PC's registry, which is kept in pc.json, and expands %NAME%
 * references from the environment. Each read loads pc.json afresh. Each write edits the whole
 * document through sim::update_pc, and a fault named for the call can fail it. reg_flush only
 * tells the write cache that the key's hive is now durable.
 */
#include "os/registry.h"

#include "os/env.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::os {

// pc.json keeps the registry as {"HKLM\\Key\\Path": {"Value": data}} where a
// number is a REG_DWORD, a string a REG_SZ, {"expand": text} a REG_EXPAND_SZ
// and anything else another type. Keys and names match ignoring case.
namespace {

constexpr const char* kNotFound = "The system cannot find the file specified.";

// Any root other than local_machine maps to HKCU; local_machine with "Software\\X" gives
// "HKLM\\Software\\X".
std::string key_name(RegRoot root, std::string_view key) {
    return (root == RegRoot::local_machine ? "HKLM\\" : "HKCU\\") + std::string(key);
}

// A template, so one lookup serves both const readers and writers. It returns the first member
// whose name matches ignoring ASCII case, so of two names that differ only in case, the earlier
// one in the object wins.
template <class J>
J* find_ci(J& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (iequals_ascii(it.key(), name)) return &it.value();
    return nullptr;
}

}  // namespace

std::expected<RegValue, std::string> reg_read(RegRoot root, std::string_view key, std::string_view name) {
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(pc.error());
    const Json* reg = find_ci(std::as_const(*pc), "registry");
    const Json* k = reg ? find_ci(*reg, key_name(root, key)) : nullptr;
    const Json* v = k ? find_ci(*k, name) : nullptr;
    if (!v) return std::unexpected(std::string(kNotFound));
    RegValue out;
    // Only an unsigned number is a REG_DWORD, cut to 32 bits. A negative or fractional number,
    // like any other shape, returns out as RegValue default-constructs it.
    if (v->is_number_unsigned()) {
        out.kind = RegValue::Kind::dword;
        out.dword = static_cast<std::uint32_t>(v->get<std::uint64_t>());
    } else if (v->is_string()) {
        out.kind = RegValue::Kind::string;
        out.text = v->get<std::string>();
    } else if (v->is_object() && v->contains("expand") && (*v)["expand"].is_string()) {
        out.kind = RegValue::Kind::expand_string;
        out.text = (*v)["expand"].get<std::string>();
    }
    return out;
}

bool reg_key_opens(RegRoot root, std::string_view key) {
    auto pc = sim::load_pc();
    if (!pc) return false;
    const Json* reg = find_ci(std::as_const(*pc), "registry");
    return reg && find_ci(*reg, key_name(root, key));
}

std::expected<void, std::string> reg_write_string(RegRoot root, std::string_view key, std::string_view name,
                                                  std::string_view value) {
    return sim::update_pc([&](Json& pc) -> std::expected<void, std::string> {
        if (auto f = sim::fault(pc, "reg_write")) return std::unexpected(*f);
        Json& reg = pc["registry"];
        Json* k = find_ci(reg, key_name(root, key));
        // A missing key is created first, spelled as the caller gave it.
        if (!k) k = &(reg[key_name(root, key)] = Json::object());
        Json* v = find_ci(*k, name);
        // An existing value keeps its stored spelling and becomes a string whatever its type was.
        if (v) *v = std::string(value);
        else (*k)[std::string(name)] = std::string(value);
        return {};
    });
}

std::expected<void, std::string> reg_delete_value(RegRoot root, std::string_view key, std::string_view name) {
    return sim::update_pc([&](Json& pc) -> std::expected<void, std::string> {
        Json* k = find_ci(pc["registry"], key_name(root, key));
        if (!k) return std::unexpected(std::string(kNotFound));
        for (auto it = k->begin(); it != k->end(); ++it) {
            if (iequals_ascii(it.key(), name)) {
                // Returns at once, since the erased iterator can't be advanced.
                k->erase(it);
                return {};
            }
        }
        return std::unexpected(std::string(kNotFound));
    });
}

std::expected<void, std::string> reg_flush(RegRoot root, std::string_view key) {
    if (auto f = sim::fault("RegFlushKey")) return std::unexpected(*f);
    sim::hive_flushed(key_name(root, key));
    return {};
}

std::string expand_environment(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A '%' starts a reference only when another '%' follows. For an unknown name the first
        // '%' is copied and the scan resumes after it, so "%NOPE%" comes out unchanged.
        auto close = text[i] == '%' ? text.find('%', i + 1) : std::string_view::npos;
        if (close != std::string_view::npos) {
            if (auto v = env(text.substr(i + 1, close - i - 1))) {
                out += *v;
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace uxa::os
