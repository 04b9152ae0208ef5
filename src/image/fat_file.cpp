/*
 * Finds a named file in the root directory of a FAT12 or FAT16 image held in memory and returns
 * its bytes. geometry_of turns boot-sector fields into byte offsets for the first FAT, the root
 * directory and the data area. fat_root_file scans the fixed-size root for the 8.3 name built by
 * short_name, then follows the cluster chain through next_cluster until the recorded size is
 * copied. Every offset taken from the image is checked against the buffer, and any inconsistency
 * gives kNotFat instead of a partial file.
 */
#include "image/fat_file.h"

#include <algorithm>
#include <vector>

#include "util/bytes.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::string_view kNotFat = "GRUB's memdisk isn't a FAT file system";

struct Geometry {
    std::uint64_t sector = 0, cluster = 0;  // bytes
    std::uint64_t fat = 0;                  // where the first FAT starts
    std::uint64_t root = 0, root_bytes = 0;
    std::uint64_t data = 0;                 // cluster 2
    std::uint64_t clusters = 0;
    bool fat12 = false;
};

// Fields read: bytes per sector at 11, sectors per cluster at 13, reserved sectors at 14, FAT
// count at 16, root entries at 17, total sectors at 19 (or at 32 when that is zero), sectors per
// FAT at 22. Example: 512-byte sectors, 1 reserved, 2 FATs of 9 sectors, 224 root entries give fat
// 512, root 9728, root_bytes 7168, data 16896.
std::optional<Geometry> geometry_of(std::string_view fs) {
    if (fs.size() < 512) return std::nullopt;
    Geometry g;
    g.sector = le16(fs, 11);
    std::uint64_t per_cluster = static_cast<unsigned char>(fs[13]);
    std::uint64_t reserved = le16(fs, 14), fats = static_cast<unsigned char>(fs[16]), roots = le16(fs, 17);
    std::uint64_t total = le16(fs, 19) ? le16(fs, 19) : le32(fs, 32);
    std::uint64_t fat_sectors = le16(fs, 22);
    // Zero counts are refused, which also keeps the later divisions by sector and per_cluster away
    // from zero.
    if (g.sector < 512 || g.sector > 4096 || (g.sector & (g.sector - 1)) || per_cluster == 0 || reserved == 0 ||
        fats == 0 || fat_sectors == 0 || roots == 0)
        return std::nullopt;
    g.cluster = per_cluster * g.sector;
    g.fat = reserved * g.sector;
    g.root = g.fat + fats * fat_sectors * g.sector;
    g.root_bytes = roots * 32;
    // The root area is rounded up to whole sectors, so the data area starts on a sector boundary.
    g.data = g.root + (g.root_bytes + g.sector - 1) / g.sector * g.sector;
    std::uint64_t used = g.data / g.sector;
    if (total <= used) return std::nullopt;
    g.clusters = (total - used) / per_cluster;
    if (g.clusters >= 65525) return std::nullopt;  // FAT32: never GRUB's memdisk
    // The cluster count alone decides the type: below 4085 clusters is FAT12, otherwise FAT16.
    g.fat12 = g.clusters < 4085;
    return g;
}

std::optional<std::uint32_t> next_cluster(std::string_view fs, const Geometry& g, std::uint32_t c) {
    // A FAT12 entry is a byte and a half wide. Cluster 5 starts at byte 7 and, being odd, takes
    // the top 12 bits of the 16-bit read; cluster 4 starts at byte 6 and takes the low 12 bits.
    std::uint64_t at = g.fat + (g.fat12 ? c + c / 2 : std::uint64_t(c) * 2);
    if (at + 2 > fs.size()) return std::nullopt;
    std::uint32_t v = le16(fs, at);
    if (g.fat12) v = c % 2 ? v >> 4 : v & 0xFFF;
    return v;
}

// The short name as a directory entry holds it: "GRUB    CFG".
std::string short_name(std::string_view name) {
    // Each part is padded or cut to fit, so "grub.cfg" becomes "grub    cfg". A name with no dot
    // gets a blank extension.
    auto dot = name.rfind('.');
    std::string base(name.substr(0, dot)), ext(dot == std::string_view::npos ? "" : name.substr(dot + 1));
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> fat_root_file(std::string_view fs, std::string_view name) {
    auto g = geometry_of(fs);
    // Checking that data fits in fs also keeps the whole root area, which lies before it, inside
    // the buffer.
    if (!g || g->data > fs.size()) return std::unexpected(std::string(kNotFat));
    const std::string want = short_name(name);
    for (std::uint64_t at = g->root; at + 32 <= g->root + g->root_bytes; at += 32) {
        std::string_view e = fs.substr(at, 32);
        // A first byte of zero marks the end of the used entries, so the scan stops there.
        if (e[0] == 0) break;
        auto attr = static_cast<unsigned char>(e[11]);
        if (static_cast<unsigned char>(e[0]) == 0xE5 || (attr & 0x18) != 0) continue;  // deleted, label, folder, long name
        if (!iequals_ascii(e.substr(0, 11), want)) continue;
        std::uint32_t size = le32(e, 28);
        std::uint32_t cluster = le16(e, 26);
        std::string out;
        // Each cluster once at most: a chain that loops is damage, not a bigger file.
        for (std::uint64_t steps = 0; out.size() < size; ++steps) {
            // An end-of-chain or free marker fails the range test, so a chain that ends before the
            // recorded size is reported as damage. A zero-size file never enters this loop.
            if (cluster < 2 || cluster - 2 >= g->clusters || steps > g->clusters) return std::unexpected(std::string(kNotFat));
            std::uint64_t from = g->data + std::uint64_t(cluster - 2) * g->cluster;
            if (from + g->cluster > fs.size()) return std::unexpected(std::string(kNotFat));
            // The last cluster contributes only the bytes still owed to size.
            out.append(fs.substr(from, std::min<std::uint64_t>(g->cluster, size - out.size())));
            auto next = next_cluster(fs, *g, cluster);
            if (!next) return std::unexpected(std::string(kNotFat));
            cluster = *next;
        }
        return std::optional<std::string>(std::move(out));
    }
    // No matching entry gives an empty optional, which is distinct from the error for a bad image.
    return std::optional<std::string>{};
}

}  // namespace uxa
