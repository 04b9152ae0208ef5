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

// GRUB's identifier: a volume descriptor's modification date, its 16 bytes
// grouped as year-month-day-hour-minute-second-hundredths, whatever they are
// (GRUB copies them as characters, so a NUL ends the text); none when all are NUL.
std::optional<std::string> date_id(const unsigned char* date) {
    if (std::all_of(date, date + 16, [](unsigned char c) { return c == 0; })) return std::nullopt;
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || (i > 4 && i % 2 == 0)) id += '-';
        id += static_cast<char>(date[i]);
    }
    id.resize(id.find('\0') == std::string::npos ? id.size() : id.find('\0'));
    if (id.empty()) return std::nullopt;
    return id;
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
// Bigger continuation areas than this GRUB would hardly read either: such an image gets no identifier.
constexpr std::uint32_t kAreaLimit = 1 << 16;

std::uint32_t le32at(const std::string& b, std::size_t at) { return le32(reinterpret_cast<const unsigned char*>(b.data() + at)); }

std::optional<std::string> read_bytes(const IsoSource& source, std::uint64_t offset, std::size_t n) {
    std::string out(n, '\0');
    auto got = source(offset, out.data(), n);
    if (!got || *got < n) return std::nullopt;
    return out;
}

// Whether GRUB takes the descriptor's root as Rock Ridge: the system use area
// of the root's first record starts with SUSP's "SP", and an "ER" entry
// follows there or in a continuation area. Nothing: GRUB can't mount the volume.
std::optional<bool> rock_ridge(const IsoSource& source, const unsigned char* desc) {
    const std::uint64_t root = std::uint64_t(le32(desc + 156 + 2)) * kSector;
    auto record = read_bytes(source, root, 33);
    if (!record) return std::nullopt;
    const int name_len = static_cast<unsigned char>((*record)[32]);
    const int area_at = 33 + name_len + name_len % 2 - 1;  // as GRUB counts it
    const int area_size = static_cast<unsigned char>((*record)[0]) - area_at;
    if (area_size < 0) return std::nullopt;
    if (area_size < 2) return false;
    auto area = read_bytes(source, root + area_at, static_cast<std::size_t>(area_size));
    if (!area) return std::nullopt;
    if (area->substr(0, 2) != "SP") return false;
    auto length = [&](std::size_t at) { return static_cast<unsigned char>((*area)[at + 2]); };
    std::size_t at = 0;
    for (int continued = 0; at + 2 < area->size() && length(at) > 0;) {
        std::string_view sig = std::string_view(*area).substr(at, 2);
        if (sig == "ST") return false;
        if (sig == "CE") {
            if (at + 24 > area->size() || ++continued > 50) return std::nullopt;
            std::uint32_t block = le32at(*area, at + 4), off = le32at(*area, at + 12), size = le32at(*area, at + 20);
            if (size > kAreaLimit) return std::nullopt;
            area = read_bytes(source, std::uint64_t(block) * kSector + off, size);
            if (!area) return std::nullopt;
            // GRUB takes the continuation's first entry as it is (a CE there is not followed), then steps on.
            if (area->size() >= 2 && area->substr(0, 2) == "ER") return true;
            if (area->size() < 3) return false;
            at = length(0);
            continue;
        }
        if (sig == "ER") return true;
        at += length(at);
    }
    return false;
}

// GRUB's identifier for the image, as GRUB mounts it: every descriptor up to
// the terminator; the primary one, or a Joliet one while the last copied
// descriptor's root isn't Rock Ridge, is the one whose date counts. A
// descriptor GRUB can't read makes the volume unmountable: no identifier.
std::optional<std::string> volume_id_of(const IsoSource& source) {
    std::array<unsigned char, kSector> d{};
    std::array<unsigned char, kSector> kept{};
    bool rockridge = false, have = false;
    for (std::uint64_t sector = 16;; ++sector) {
        auto got = source(sector * kSector, d.data(), d.size());
        if (!got || *got < d.size() || std::string_view(reinterpret_cast<const char*>(d.data() + 1), 5) != "CD001")
            return std::nullopt;
        bool joliet = d[0] == 2 && d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
        if (d[0] == 1 || (!rockridge && joliet)) {
            kept = d;
            have = true;
            auto rr = rock_ridge(source, kept.data());
            if (!rr) return std::nullopt;
            rockridge = *rr;
        }
        if (d[0] == 255) break;
    }
    if (!have) return std::nullopt;
    return date_id(kept.data() + kModified);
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
    image.volume_id = volume_id_of(source);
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
