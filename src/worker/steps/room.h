// Making room: Windows' partition shrinks so that Uxa's partitions fit, with
// the files that block a shrink (hibernation, restore points, the page file)
// removed where Windows allows it.
#pragma once

#include <cstdint>
#include <string>

#include "records/order.h"
#include "util/json.h"

namespace uxa {

// The measuring script's answer.
struct Measure {
    std::uint32_t disk = 0;
    std::uint32_t system_disk = 0;
    std::string guid;
    std::uint32_t number = 0;
    std::uint64_t min = 0;
    std::uint64_t size = 0;
    std::uint64_t free = 0;
    std::string volume;
    std::string since;

    static Measure read(const Fields& f);
};

// Free space Windows keeps on its volume.
inline constexpr std::uint64_t kReserve = 0x500000000;      // 20 GiB
inline constexpr std::uint64_t kTestReserve = 0x4000000;    // 64 MiB on a test disk

// The most Windows can give up now.
std::uint64_t largest_shrink(const Measure& m, std::uint64_t reserve);
// The Shared drive's size for the order's folders and growth room.
std::uint64_t shared_size(const Plan& order);

// What Defrag named as the file in the way.
enum class Obstacle { none, hibernation, page_file, restore_points, file_table, other };
Obstacle classify_obstacle(std::string_view path);

}  // namespace uxa
