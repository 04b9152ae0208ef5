/*
 * Helpers over the pc.json tree that the partition scripts change. Typed reads return an empty
 * string or 0 for a missing or wrong-typed member. Lookups find a disk by number and a partition
 * by position, number, GUID or letter, and other helpers give the host paths of a partition's
 * files and raw image under the PC folder. A partition's number is its stored "number" or else its
 * one-based position, so freeze_numbers must run before a list grows or is reordered if numbers
 * are to stay put. add_letter links drives/<L> to the folder that bare_guid names.
 */
#include "disk_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "os/crypto.h"
#include "os/sim/pc.h"
#include "util/text.h"

namespace uxa::sim::disk_model {

namespace fs = std::filesystem;

std::string text_of(const Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

std::uint64_t number_of(const Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_number_unsigned() ? o[key].get<std::uint64_t>() : 0;
}

// An unparsable number or a missing or non-array disks list gives null; a disk with no number
// reads as 0, so "0" can match it.
Json* disk_by_number(Json& pc, std::string_view number) {
    auto n = parse_u32(number);
    if (!n || !pc.contains("disks") || !pc["disks"].is_array()) return nullptr;
    for (auto& d : pc["disks"])
        if (number_of(d, "number") == *n) return &d;
    return nullptr;
}

// Writes the one-based position into each partition lacking a number, e.g. three unnumbered
// partitions become 1, 2, 3; numbered ones keep theirs but still advance the count.
void freeze_numbers(Json& disk) {
    std::uint64_t index = 0;
    for (auto& p : disk["partitions"]) {
        ++index;
        if (!p.contains("number")) p["number"] = index;
    }
}

// Falls back to position + 1 only when no number is stored, the same value freeze_numbers would
// write.
std::uint64_t partition_number(const Json& disk, std::size_t position) {
    const Json& p = disk["partitions"][position];
    return p.contains("number") ? number_of(p, "number") : position + 1;
}

std::optional<std::size_t> find_by_guid(const Json& disk, std::string_view guid) {
    const Json& parts = disk["partitions"];
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (iequals_ascii(text_of(parts[i], "guid"), guid)) return i;
    return std::nullopt;
}

std::optional<std::size_t> find_by_number(const Json& disk, std::string_view number) {
    auto n = parse_u32(number);
    if (!n) return std::nullopt;
    for (std::size_t i = 0; i < disk["partitions"].size(); ++i)
        if (partition_number(disk, i) == *n) return i;
    return std::nullopt;
}

// Returns the first match in disk order, then partition order, comparing the whole letter string
// without regard to ASCII case.
Json* partition_by_letter(Json& pc, char letter) {
    if (!pc.contains("disks")) return nullptr;
    for (auto& d : pc["disks"])
        for (auto& p : d["partitions"])
            if (iequals_ascii(text_of(p, "letter"), std::string(1, letter))) return &p;
    return nullptr;
}

std::string bare_guid(std::string_view guid) {
    std::string g = to_lower_ascii(guid);
    g.erase(std::remove(g.begin(), g.end(), '{'), g.end());
    g.erase(std::remove(g.begin(), g.end(), '}'), g.end());
    return g;
}

std::string volume_files(std::string_view guid) { return pc_dir().value_or(".") + "/volumes/" + bare_guid(guid); }
std::string raw_file(std::string_view guid) { return pc_dir().value_or(".") + "/raw/" + bare_guid(guid) + ".img"; }

// Forces the version nibble to 4 and the top variant bits to 10, giving a random version-4 UUID;
// e.g. a b[6] of 0xff becomes 0x4f.
std::string new_guid() {
    unsigned char b[16];
    os::random_bytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[40];
    std::snprintf(out, sizeof out, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string volume_path(std::string_view guid) { return "\\\\?\\Volume{" + bare_guid(guid) + "}\\"; }

// Errors from making folders or the symlink are ignored, and the letter is recorded even when the
// link could not be made.
void add_letter(Json& part, char letter) {
    std::string dir = pc_dir().value_or(".");
    std::error_code ec;
    std::string target = volume_files(text_of(part, "guid"));
    fs::create_directories(target, ec);
    fs::create_directories(dir + "/drives", ec);
    fs::create_directory_symlink(target, dir + "/drives/" + std::string(1, letter), ec);
    part["letter"] = std::string(1, letter);
}

}  // namespace uxa::sim::disk_model
