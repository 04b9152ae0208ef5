// Listing one directory with the entries' own Windows attributes, sizes and
// reparse tags, read from the listing itself: nothing is followed or opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace uxa::os {

inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrReparsePoint = 0x400;
inline constexpr std::uint32_t kAttrOffline = 0x1000;
inline constexpr std::uint32_t kAttrRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kAttrRecallOnDataAccess = 0x400000;
inline constexpr std::uint32_t kAttrInvalid = 0xFFFFFFFF;  // the entry's attributes could not be read
inline constexpr std::uint32_t kReparseNameSurrogate = 0x20000000;
inline constexpr std::uint32_t kReparseMountPoint = 0xA0000003;
inline constexpr std::uint32_t kReparseSymlink = 0xA000000C;

struct DirEntry {
    std::string_view name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::uint32_t reparse_tag = 0;  // set when attributes has kAttrReparsePoint
};

// Calls each for every entry but "." and ".."; false when the directory can't be listed.
bool list_directory(std::string_view path, const std::function<void(const DirEntry&)>& each);

}  // namespace uxa::os
