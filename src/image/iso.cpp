#include "image/iso.h"

#include <algorithm>
#include <array>
#include <vector>

#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::string_view kCutShort = "the image ends early";

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// GRUB's identifier: a volume descriptor's modification date, its 16 digits
// grouped as year-month-day-hour-minute-second-hundredths.
std::optional<std::string> date_id(const unsigned char* date) {
    for (int i = 0; i < 16; ++i)
        if (date[i] < '0' || date[i] > '9') return std::nullopt;
    std::string d(reinterpret_cast<const char*>(date), 16);
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "-" + d.substr(8, 2) + "-" + d.substr(10, 2) +
           "-" + d.substr(12, 2) + "-" + d.substr(14, 2);
}

// Reads a directory's bytes through a small window, so that a directory
// claiming gigabytes costs no more memory than a small one.
class DirWindow {
public:
    DirWindow(const IsoSource& source, const IsoEntry& dir) : source_(source), dir_(dir) {}

    // The bytes [pos, pos + n) of the directory, n <= 255, cut at its end.
    std::expected<std::string_view, std::string> get(std::uint64_t pos, std::size_t n) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, dir_.size - pos));
        if (pos < start_ || pos + n > start_ + have_) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), dir_.size - pos));
            auto got = source_(dir_.offset + pos, buf_.data(), want);
            if (!got) return std::unexpected(got.error());
            if (*got < want) return std::unexpected(std::string(kCutShort));
            start_ = pos;
            have_ = *got;
        }
        return std::string_view(buf_.data() + (pos - start_), n);
    }

private:
    const IsoSource& source_;
    IsoEntry dir_;
    std::array<char, 65536> buf_{};
    std::uint64_t start_ = 0;
    std::size_t have_ = 0;
};

std::string record_name(std::string_view id) {
    std::string name = repair_utf8(id);
    if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// The entry named `component` in the directory, or kIsoNotFound.
std::expected<IsoEntry, std::string> find_in(const IsoSource& source, const IsoEntry& dir, std::string_view component) {
    DirWindow window(source, dir);
    std::uint64_t pos = 0;
    while (pos < dir.size) {
        auto head = window.get(pos, 1);
        if (!head) return std::unexpected(head.error());
        auto length = static_cast<unsigned char>((*head)[0]);
        if (length == 0) {
            pos = (pos / kSector + 1) * kSector;
            continue;
        }
        auto record = window.get(pos, length);
        if (!record) return std::unexpected(record.error());
        pos += length;
        const auto* r = reinterpret_cast<const unsigned char*>(record->data());
        std::size_t usable = record->size();
        if (usable <= 33) continue;
        std::size_t name_len = r[32];
        if (33 + name_len > usable) continue;
        if (name_len == 1 && (r[33] == 0 || r[33] == 1)) continue;
        if (!iequals_ascii(record_name(record->substr(33, name_len)), component)) continue;
        return IsoEntry{std::uint64_t(le32(r + 2)) * kSector, le32(r + 10), (r[25] & 2) != 0};
    }
    return std::unexpected(std::string(kIsoNotFound));
}

constexpr std::size_t kModified = 830;

// Whether the root's own record starts its system use area with SUSP's "SP":
// the image has Rock Ridge names, and GRUB then keeps to the primary descriptor.
bool has_rock_ridge(const IsoSource& source, const IsoEntry& root) {
    std::array<unsigned char, 255> r{};
    auto got = source(root.offset, r.data(), r.size());
    if (!got || *got < 34 || r[0] < 34 || r[0] > *got) return false;
    std::size_t sua = 33 + r[32] + (r[32] % 2 == 0 ? 1 : 0);
    return sua + 7 <= r[0] && r[sua] == 'S' && r[sua + 1] == 'P' && r[sua + 4] == 0xBE && r[sua + 5] == 0xEF;
}

// GRUB's identifier for the image. Without Rock Ridge GRUB reads a Joliet
// descriptor instead of the primary one (the last one, if several), and its date with it.
std::optional<std::string> volume_id_of(const IsoSource& source, const unsigned char* pvd, const IsoEntry& root) {
    auto id = date_id(pvd + kModified);
    if (has_rock_ridge(source, root)) return id;
    std::array<unsigned char, kSector> d{};
    for (std::uint64_t sector = 17; sector < 16 + 64; ++sector) {
        auto got = source(sector * kSector, d.data(), d.size());
        if (!got || *got < d.size() || std::string_view(reinterpret_cast<const char*>(d.data() + 1), 5) != "CD001") break;
        if (d[0] == 255) break;
        bool joliet = d[0] == 2 && d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
        if (joliet) id = date_id(d.data() + kModified);
    }
    return id;
}

}  // namespace

std::expected<IsoImage, std::string> open_iso(IsoSource source) {
    std::array<unsigned char, kSector> pvd{};
    auto got = source(16 * kSector, pvd.data(), pvd.size());
    if (!got) return std::unexpected(got.error());
    if (*got < pvd.size() || pvd[0] != 1 || std::string_view(reinterpret_cast<const char*>(pvd.data() + 1), 5) != "CD001")
        return std::unexpected(std::string("not an ISO 9660 image"));
    const unsigned char* root = pvd.data() + 156;
    if (root[32] > 1) return std::unexpected(std::string("no root directory"));
    IsoImage image;
    image.root = {std::uint64_t(le32(root + 2)) * kSector, le32(root + 10), true};
    image.volume_id = volume_id_of(source, pvd.data(), image.root);
    image.source = std::move(source);
    return image;
}

std::expected<IsoImage, std::string> open_iso(const os::InputFile& file) {
    return open_iso([&file](std::uint64_t offset, void* buffer, std::size_t n) { return file.read_at(offset, buffer, n); });
}

std::expected<IsoEntry, std::string> iso_lookup(const IsoImage& image, std::string_view path) {
    IsoEntry current = image.root;
    for (const auto& component : split(path, '/')) {
        if (component.empty()) continue;
        if (!current.directory) return std::unexpected(std::string(kIsoNotFound));
        auto next = find_in(image.source, current, component);
        if (!next) return next;
        current = *next;
    }
    return current;
}

std::expected<std::optional<std::string>, std::string> iso_read_file(const IsoImage& image, std::string_view path,
                                                                     std::uint64_t limit) {
    auto entry = iso_lookup(image, path);
    if (!entry) {
        if (entry.error() == kIsoNotFound) return std::optional<std::string>{};
        return std::unexpected(entry.error());
    }
    if (entry->directory) return std::optional<std::string>{};
    if (entry->size > limit) return std::unexpected(os::too_big(limit));
    // Grown as the bytes arrive: a size from the image is never trusted for an allocation.
    std::string out;
    constexpr std::size_t kChunk = 1 << 20;
    while (out.size() < entry->size) {
        std::size_t want = std::min<std::size_t>(kChunk, entry->size - out.size());
        std::size_t at = out.size();
        out.resize(at + want);
        auto got = image.source(entry->offset + at, out.data() + at, want);
        if (!got) return std::unexpected(got.error());
        if (*got < want) return std::unexpected(std::string(kCutShort));
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace uxa
