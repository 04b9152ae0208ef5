/*
 * Reads what a GRUB EFI binary starts with. mods_section walks the PE section table to find the
 * "mods" section. read_grub_start walks that section's objects, keeping the prefix text and the
 * memdisk bytes. When a memdisk is present, its root grub.cfg becomes the script through
 * fat_root_file. Every offset is checked against the bytes before use.
 */
#include "image/grub_start.h"

#include <optional>

#include "image/fat_file.h"
#include "util/bytes.h"

namespace uxa {

namespace {

constexpr std::uint32_t kModsMagic = 0x676d696d;  // "mimg"
// Only kMemdisk and kPrefix are acted on; other object types are stepped over.
enum ObjectType : std::uint32_t { kModule = 0, kMemdisk = 1, kConfig = 2, kPrefix = 3 };

std::expected<std::string_view, std::string> mods_section(std::string_view pe) {
    const std::string no = "not a GRUB EFI image";
    if (pe.size() < 64 || pe.substr(0, 2) != "MZ") return std::unexpected(no);
    std::uint64_t header = le32(pe, 0x3c);
    // The offset of the PE header is stored at 0x3c, and the header must start with the four bytes
    // "PE\0\0".
    if (header + 24 > pe.size() || pe.substr(header, 4) != std::string_view("PE\0\0", 4)) return std::unexpected(no);
    std::uint64_t sections = le16(pe, header + 6);
    // The section table follows the 24-byte signature and COFF header plus the optional-header
    // size stored at header+20. Each entry is 40 bytes, with its size at +16 and its file offset
    // at +20.
    std::uint64_t table = header + 24 + le16(pe, header + 20);
    for (std::uint64_t i = 0; i < sections; ++i) {
        std::uint64_t s = table + 40 * i;
        if (s + 40 > pe.size()) return std::unexpected(no);
        std::string_view name = pe.substr(s, 8);
        if (name != std::string_view("mods\0\0\0\0", 8)) continue;
        std::uint64_t size = le32(pe, s + 16), at = le32(pe, s + 20);
        // Comparing size with pe.size() - at avoids the overflow that at + size could cause.
        if (at > pe.size() || size > pe.size() - at) return std::unexpected(std::string("GRUB's module section is cut short"));
        return pe.substr(at, size);
    }
    return std::unexpected(std::string("the image has no GRUB module section"));
}

}  // namespace

std::expected<GrubStart, std::string> read_grub_start(std::string_view efi) {
    auto mods = mods_section(efi);
    if (!mods) return std::unexpected(mods.error());
    const std::string damaged = "GRUB's module section is damaged";
    if (mods->size() < 24 || le32(*mods, 0) != kModsMagic) return std::unexpected(damaged);
    // The section header holds the magic at 0 and the start and end offsets of the object list at
    // 8 and 16.
    std::uint64_t at = le64(*mods, 8), end = le64(*mods, 16);
    if (at > mods->size() || end > mods->size() || at > end) return std::unexpected(damaged);
    GrubStart start;
    std::optional<std::string_view> memdisk;
    while (at < end) {
        if (end - at < 8) return std::unexpected(damaged);
        std::uint32_t type = le32(*mods, at), size = le32(*mods, at + 4);
        // The size includes the 8-byte object header; a size of 0 would never move at forward.
        if (size < 8 || size > end - at) return std::unexpected(damaged);
        std::string_view body = mods->substr(at + 8, size - 8);
        // The prefix is cut at its first NUL, and a later prefix object replaces an earlier one.
        if (type == kPrefix) start.prefix = std::string(body.substr(0, body.find('\0')));
        if (type == kMemdisk) memdisk = body;
        at += size;
    }
    if (memdisk) {
        auto script = fat_root_file(*memdisk, "grub.cfg");
        if (!script) return std::unexpected(script.error());
        // A memdisk without grub.cfg leaves the script empty, but a memdisk that isn't valid FAT
        // fails the whole read.
        start.script = script->value_or("");
    }
    return start;
}

}  // namespace uxa
