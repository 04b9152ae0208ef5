/*
 * Reads the firmware's boot variables and decodes EFI load options into a description, a partition
 * GUID and a file path. read_firmware_boot gets BootCurrent and BootOrder, then parses the
 * Boot#### option of the current entry and of each entry in the order into a map.
 * windows_first_loader checks that map for a case where Windows' own loader was started while
 * another .efi loader on the given EFI partition stands first in the order. All multi-byte fields
 * are read little-endian.
 */
#include "startup/firmware_boot.h"

#include <cstdio>

#include "os/firmware.h"
#include "startup/boot_entries.h"
#include "util/text.h"

namespace uxa {

namespace {

std::uint16_t u16(std::string_view b, std::size_t at) {
    // Little-endian: the bytes 0x34 0x12 read as 0x1234; the caller keeps at + 1 inside b.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16; }

// UTF-16LE code units up to a NUL or the end.
std::u16string units(std::string_view b) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char16_t c = u16(b, i);
        if (c == 0) break;
        out += c;
    }
    return out;
}

// The first three GUID fields are little-endian and the last eight bytes are printed in order; s
// must hold 16 bytes.
std::string guid_text(std::string_view s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u32(s, 0), u16(s, 4), u16(s, 6),
                  static_cast<unsigned char>(s[8]), static_cast<unsigned char>(s[9]), static_cast<unsigned char>(s[10]),
                  static_cast<unsigned char>(s[11]), static_cast<unsigned char>(s[12]),
                  static_cast<unsigned char>(s[13]), static_cast<unsigned char>(s[14]),
                  static_cast<unsigned char>(s[15]));
    return buf;
}

// Forward slashes become backslashes and the pieces join with one backslash, so "\EFI" and
// "BOOT/x.efi" give "\EFI\BOOT\x.efi".
void add_piece(std::string& path, std::string piece) {
    for (auto& c : piece)
        if (c == '/') c = '\\';
    if (!path.empty() && path.back() != '\\' && !piece.empty() && piece.front() != '\\') path += '\\';
    path += piece;
}

}  // namespace

std::string boot_name(std::uint16_t number) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "Boot%04X", static_cast<unsigned>(number));
    return buf;
}

std::optional<BootOption> parse_load_option(std::string_view b) {
    // A load option starts with 4 bytes of attributes and a 2-byte length of its device path list,
    // then the NUL-terminated UTF-16 description.
    if (b.size() < 6) return std::nullopt;
    std::size_t list_length = u16(b, 4);
    std::size_t nul = std::string_view::npos;
    for (std::size_t i = 6; i + 1 < b.size(); i += 2)
        if (u16(b, i) == 0) {
            nul = i;
            break;
        }
    if (nul == std::string_view::npos) return std::nullopt;
    std::size_t list = nul + 2;
    // The device path list must fit in the bytes after the description's NUL.
    if (list_length > b.size() - list) return std::nullopt;

    BootOption o;
    o.description = utf16_to_utf8(units(b.substr(6, nul - 6)));
    std::string_view nodes = b.substr(list, list_length);
    std::string path;
    bool has_path = false;
    // Each node has a type byte, a subtype byte and a 2-byte length; the walk stops at the end
    // node 0x7F/0xFF, or at a length below 4 or past the list.
    for (std::size_t at = 0; nodes.size() - at >= 4;) {
        auto type = static_cast<unsigned char>(nodes[at]), sub = static_cast<unsigned char>(nodes[at + 1]);
        std::size_t length = u16(nodes, at + 2);
        if (length < 4 || length > nodes.size() - at) break;
        if (type == 0x7F && sub == 0xFF) break;
        std::string_view node = nodes.substr(at, length);
        // In a hard drive media node (4/1), the partition signature sits at offset 24 and the
        // signature type at byte 41, where 2 means a GPT GUID; length 42 or more keeps both inside
        // the node.
        if (type == 4 && sub == 1 && length >= 42 && static_cast<unsigned char>(node[41]) == 2)
            o.partition = guid_text(node.substr(24, 16));
        // File path nodes (4/4) hold UTF-16 text after the 4-byte header; more than one are joined
        // into a single path.
        if (type == 4 && sub == 4) {
            add_piece(path, utf16_to_utf8(units(node.substr(4))));
            has_path = true;
        }
        at += length;
    }
    if (has_path) o.path = path;
    return o;
}

std::optional<FirmwareBoot> read_firmware_boot() {
    if (!os::enable_firmware_privilege()) return std::nullopt;
    auto current = os::firmware_variable("BootCurrent");
    if (!current || current->size() < 2) return std::nullopt;
    auto order = os::firmware_variable("BootOrder");
    if (!order) return std::nullopt;
    FirmwareBoot fb;
    fb.current = u16(*current, 0);
    // A trailing odd byte of BootOrder is ignored.
    for (std::size_t i = 0; i + 1 < order->size(); i += 2) fb.order.push_back(u16(*order, i));
    std::vector<std::uint16_t> wanted = {fb.current};
    wanted.insert(wanted.end(), fb.order.begin(), fb.order.end());
    // An entry whose variable can't be read or parsed is just missing from options; the current
    // entry appearing again in the order only writes the same key twice.
    for (auto n : wanted)
        if (auto bytes = os::firmware_variable(boot_name(n)))
            if (auto option = parse_load_option(*bytes)) fb.options[n] = *option;
    return fb;
}

std::optional<std::string> windows_first_loader(const FirmwareBoot& boot, std::string_view esp_guid) {
    auto current = boot.options.find(boot.current);
    // Only when the started entry's path is kWindowsLoader (compared case-insensitively) and the
    // order has at least one entry.
    if (current == boot.options.end() || !current->second.path ||
        !iequals_ascii(*current->second.path, kWindowsLoader) || boot.order.empty())
        return std::nullopt;
    std::uint16_t first = boot.order.front();
    auto it = boot.options.find(first);
    // When the first entry is the started one, nothing else comes before Windows.
    if (first == boot.current || it == boot.options.end()) return std::nullopt;
    const BootOption& o = it->second;
    // The first entry must be some other loader: a path that isn't kWindowsLoader and ends in
    // ".efi", in any case.
    if (!o.path || iequals_ascii(*o.path, kWindowsLoader) || !iends_with_ascii(*o.path, ".efi")) return std::nullopt;
    if (!o.partition || !iequals_ascii(*o.partition, esp_guid)) return std::nullopt;
    return o.path;
}

}  // namespace uxa
