// How Windows tells file names apart: without regard to case, by its own
// upper-case table (one UTF-16 code unit at a time, never ß to SS), and
// only up to 255 UTF-16 code units in one name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace uxa::os {

inline constexpr std::size_t kMaxNameUnits = 255;

// The name upper-cased as the file system compares names: two names are one
// name exactly when their keys are equal. UTF-8 in and out.
std::string name_key(std::string_view name);

}  // namespace uxa::os
