// Where Uxa's partitions go: the arithmetic shared by the setup window's
// sliders and the worker's room step.
#include "plan/plan.h"
#include "util/text.h"

namespace uxa {

namespace {

std::uint64_t down_mib(std::uint64_t v) { return v / kMiB * kMiB; }
std::uint64_t up_mib(std::uint64_t v) {
    std::uint64_t d = down_mib(v);
    return d == v ? v : (d > UINT64_MAX - kMiB ? d : d + kMiB);
}
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

struct Space {
    std::uint64_t end, windows_end, gap;
};

Space space_after(const Disk& disk, std::uint64_t offset, std::uint64_t size) {
    Space s;
    s.end = down_mib(next_start(disk, offset, size));
    s.windows_end = up_mib(plus(offset, size));
    s.gap = minus(s.end, s.windows_end);
    return s;
}

std::uint64_t setup_size(std::uint64_t image_size) { return plus(up_mib(image_size), 512 * kMiB); }

}  // namespace

std::string room_error_text(const RoomError& e) {
    switch (e.kind) {
        case RoomError::Kind::NotGpt: return "This disk uses the older MBR layout; Uxa needs a GPT disk (UEFI).";
        case RoomError::Kind::NoWindowsPartition: return "Setup could not find the Windows partition on this disk.";
        case RoomError::Kind::NoRoom:
            return "Uxa needs " + format_size(e.need) + " of free space on Windows' drive, and " +
                   format_size(e.available) + " can be made available.";
        case RoomError::Kind::TooSmall: return "Uxa needs at least " + format_size(e.minimum) + ".";
    }
    return {};
}

std::uint64_t next_start(const Disk& disk, std::uint64_t offset, std::uint64_t size) {
    std::uint64_t end = plus(offset, size);
    std::optional<std::uint64_t> next;
    for (const auto& p : disk.partitions)
        if (p.offset >= end && (!next || p.offset < *next)) next = p.offset;
    if (next) return *next;
    return minus(down_mib(disk.size), kMiB);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> uxa_range(const Disk& disk, std::uint64_t windows_offset,
                                                                  std::uint64_t windows_size,
                                                                  std::uint64_t shrink_limit,
                                                                  std::uint64_t shared_size, std::uint64_t image_size) {
    Space s = space_after(disk, windows_offset, windows_size);
    std::uint64_t available = plus(s.gap, std::min(windows_size, shrink_limit));
    std::uint64_t fixed = plus(setup_size(image_size), up_mib(shared_size));
    if (available < fixed || available - fixed < kUxaMin) return std::nullopt;
    std::uint64_t room = available - fixed;
    std::uint64_t max = room / kGiB * kGiB;
    std::uint64_t def = room / 2 / kGiB * kGiB;
    def = std::max(def, kUxaMin);
    def = std::min(def, max);
    def = std::min(def, 128 * kGiB);
    return std::pair{max, def};
}

std::expected<Layout, RoomError> lay_out(const Disk& disk, const Partition& windows, std::uint64_t shrink_limit,
                                         std::uint64_t uxa_size, std::uint64_t shared_size, std::uint64_t image_size) {
    if (!iequals_ascii(disk.partition_style, "GPT")) return std::unexpected(RoomError{RoomError::Kind::NotGpt});
    if (uxa_size < kUxaMin) return std::unexpected(RoomError{RoomError::Kind::TooSmall, 0, 0, kUxaMin});
    std::uint64_t u = up_mib(uxa_size), sh = up_mib(shared_size), p = setup_size(image_size);
    std::uint64_t need = plus(plus(u, sh), p);
    Space s = space_after(disk, windows.offset, windows.size);

    // Uxa begins where Windows will end.
    std::optional<std::uint64_t> new_end;
    if (need <= s.gap) new_end = s.windows_end;
    else if (need <= s.end) new_end = s.end - need;
    std::uint64_t new_size = windows.size;
    if (new_end && *new_end < s.windows_end) new_size = minus(*new_end, windows.offset);

    if (new_end && *new_end > plus(windows.offset, kMiB) && minus(windows.size, new_size) <= shrink_limit) {
        Layout l;
        l.windows_partition = windows.number;
        l.windows_size_before = windows.size;
        l.windows_size_after = new_size;
        l.uxa = {*new_end, u};
        l.setup = {*new_end + u, p};
        l.shared = {s.end - sh, sh};
        return l;
    }
    return std::unexpected(
        RoomError{RoomError::Kind::NoRoom, need, plus(std::min(windows.size, shrink_limit), s.gap), 0});
}

}  // namespace uxa
