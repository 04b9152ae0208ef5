// The firmware's variables on the simulated PC: pc.json firmware.boot
// ({"current": n, "order": [n...], "options": {"0001": {"description",
// "partition", "path"}}}) encoded as a real firmware would store them, or
// firmware.variables {"Name": "hex bytes"} as given.
#include "os/firmware.h"

#include <cstdio>

#include "os/sim/pc.h"
#include "util/text.h"

namespace uxa::os {

namespace {

// Low byte first, then the next; anything above 16 bits is dropped, so 0x12345 gives 45 23.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Hex digits in pairs; anything else in the text is passed over.
void put_hex_bytes(std::string& out, std::string_view hex) {
    // high is -1 while no half-byte is pending. "0A 1b" gives 0x0A 0x1B, and an odd last digit is
    // dropped.
    int high = -1;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
}

// A GUID text's 16 bytes in the firmware's mixed-endian layout.
std::string guid_bytes(std::string_view g) {
    std::string hex;
    for (char c : g)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    // Any text without exactly 32 hex digits gives 16 zero bytes.
    if (hex.size() != 32) return std::string(16, '\0');
    std::string raw;
    put_hex_bytes(raw, hex);
    std::string out;
    // "00112233-4455-6677-8899-aabbccddeeff" gives 33 22 11 00 55 44 77 66, then 88 99 aa bb cc dd
    // ee ff unchanged.
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) out += raw[i];
    out += raw.substr(8);
    return out;
}

// Each UTF-16 unit goes low byte first, then a two-byte zero ends the text: "A" gives 41 00 00 00.
std::string utf16z(std::string_view text) {
    std::string out;
    for (char16_t c : utf8_to_utf16(text)) put16(out, c);
    put16(out, 0);
    return out;
}

// The option is four fixed bytes, the list's length as 16 bits, the UTF-16 description with its
// terminator, then the list. The list holds the partition node and the path node, each only if
// given as text, and always a closing node.
std::string load_option(const Json& o) {
    std::string list;
    if (o.contains("partition") && o["partition"].is_string()) {
        // The third byte is the node's own length: 4 header bytes + 20 + 16 GUID bytes + 1 + 1 =
        // 42.
        std::string node = {4, 1, 42, 0};
        node += std::string(20, '\0');  // partition number, start, size
        node += guid_bytes(o["partition"].get<std::string>());
        node += '\x02';  // GPT
        node += '\x02';  // signature: a GUID
        list += node;
    }
    if (o.contains("path") && o["path"].is_string()) {
        std::string text = utf16z(o["path"].get<std::string>());
        std::string node = {4, 4};
        // The length counts the four header bytes plus the text, so "\\a" (3 units with
        // terminator, 6 bytes) gives 10.
        put16(node, static_cast<std::uint32_t>(text.size() + 4));
        list += node + text;
    }
    list += std::string{'\x7F', '\xFF', 4, 0};
    std::string out = {1, 0, 0, 0};
    put16(out, static_cast<std::uint32_t>(list.size()));
    std::string description = o.contains("description") && o["description"].is_string()
                                  ? o["description"].get<std::string>() : std::string();
    return out + utf16z(description) + list;
}

}  // namespace

bool enable_firmware_privilege() {
    auto pc = sim::load_pc();
    if (!pc || sim::fault(*pc, "firmware_privilege")) return false;
    const Json& fw = (*pc)["firmware"];
    return fw.is_object() && fw.value("type", "") == "uefi";
}

std::optional<std::string> firmware_variable(std::string_view name) {
    auto pc = sim::load_pc();
    if (!pc) return std::nullopt;
    const Json& fw = (*pc)["firmware"];
    if (!fw.is_object()) return std::nullopt;
    // Names given in variables are looked up first, case-insensitively, so they override anything
    // built from boot.
    if (fw.contains("variables") && fw["variables"].is_object())
        for (auto it = fw["variables"].begin(); it != fw["variables"].end(); ++it)
            if (iequals_ascii(it.key(), name) && it->is_string()) {
                std::string out;
                put_hex_bytes(out, it->get<std::string>());
                return out;
            }
    if (!fw.contains("boot") || !fw["boot"].is_object()) return std::nullopt;
    const Json& boot = fw["boot"];
    std::string out;
    // BootCurrent and BootOrder are 16-bit values written low byte first. BootOrder skips any
    // entry that is not an unsigned number.
    if (iequals_ascii(name, "BootCurrent") && boot.contains("current") && boot["current"].is_number_unsigned()) {
        put16(out, boot["current"].get<std::uint32_t>());
        return out;
    }
    if (iequals_ascii(name, "BootOrder") && boot.contains("order") && boot["order"].is_array()) {
        for (const auto& n : boot["order"])
            if (n.is_number_unsigned()) put16(out, n.get<std::uint32_t>());
        return out;
    }
    // A name like "Boot0001" has 8 characters; its last four are matched case-insensitively
    // against the keys of options.
    if (name.size() == 8 && iequals_ascii(name.substr(0, 4), "Boot") && boot.contains("options") &&
        boot["options"].is_object())
        for (auto it = boot["options"].begin(); it != boot["options"].end(); ++it)
            if (iequals_ascii(it.key(), name.substr(4)) && it->is_object()) return load_option(*it);
    return std::nullopt;
}

}  // namespace uxa::os
