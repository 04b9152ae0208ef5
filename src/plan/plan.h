// The space plan: how much room Windows gives up and where Uxa's partition,
// the setup partition and the Shared drive go. Pure arithmetic, no I/O.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "survey/disk.h"
#include "survey/folders.h"
#include "survey/survey.h"
#include "util/json.h"

namespace uxa {

inline constexpr std::uint64_t kMiB = 1ull << 20;
inline constexpr std::uint64_t kGiB = 1ull << 30;
inline constexpr std::uint64_t kUxaMin = 40 * kGiB;

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    static Extent read(const Fields& f);
    Json write() const;
};

struct Layout {
    std::int32_t windows_partition = 0;
    std::uint64_t windows_size_before = 0;
    std::uint64_t windows_size_after = 0;
    Extent uxa;
    Extent setup;
    Extent shared;

    static Layout read(const Fields& f);
    Json write() const;
};

struct RoomError {
    enum class Kind { NotGpt, NoWindowsPartition, NoRoom, TooSmall } kind = Kind::NoRoom;
    std::uint64_t need = 0;       // NoRoom
    std::uint64_t available = 0;  // NoRoom
    std::uint64_t minimum = 0;    // TooSmall
};
// The sentence the person reads.
std::string room_error_text(const RoomError& error);

// Where the space after the partition (offset, size) ends.
std::uint64_t next_start(const Disk& disk, std::uint64_t offset, std::uint64_t size);
// (max, default) for Uxa's size, or nothing when Uxa can't have 40 GiB.
std::optional<std::pair<std::uint64_t, std::uint64_t>> uxa_range(const Disk& disk, std::uint64_t windows_offset,
                                                                  std::uint64_t windows_size,
                                                                  std::uint64_t shrink_limit,
                                                                  std::uint64_t shared_size, std::uint64_t image_size);
std::expected<Layout, RoomError> lay_out(const Disk& disk, const Partition& windows, std::uint64_t shrink_limit,
                                         std::uint64_t uxa_size, std::uint64_t shared_size, std::uint64_t image_size);

// A browser profile as the plan counts it (id and estimated size of its data).
struct ProfileSize {
    std::string id;
    std::uint64_t estimate = 0;
};

// The "plan" message for the page's request (the `plan` command's args).
// The backend calls it under its lock with what it has stored.
Json plan_space(const std::optional<Survey>& survey, const std::vector<Folder>& folders,
                const std::vector<ProfileSize>& profiles, std::uint64_t image_size, const Json& request);

}  // namespace uxa
