/*
 * Reads the simulated PC's drives from pc.json's "disks" array, where each partition's "letter"
 * names a drive. The letter mask and free-space figures come from those partitions, with members
 * of the wrong type skipped. delete_tree checks a configured fault before removing anything.
 */
#include "os/drives.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/held_folder.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"

namespace fs = std::filesystem;

namespace uxa::os {

// A letter is in use when a partition of the simulated PC carries it.
std::uint32_t logical_drives() {
    // Bit 0 stands for A. For example, letter "d" upper-cases to 'D' and sets bit 3 (0x8). Only
    // the first character counts, so "C:" marks C, and a letter listed twice simply sets its bit
    // again.
    auto pc = sim::load_pc();
    if (!pc) return 0;
    std::uint32_t mask = 0;
    // A pc.json edited by hand may hold members of other types; those carry no letter.
    const Json& disks = (*pc)["disks"];
    if (!disks.is_array()) return 0;
    for (const auto& disk : disks) {
        if (!disk.is_object() || !disk.contains("partitions") || !disk["partitions"].is_array()) continue;
        for (const auto& part : disk["partitions"]) {
            if (!part.is_object() || !part.contains("letter") || !part["letter"].is_string()) continue;
            auto l = part["letter"].get<std::string>();
            if (!l.empty() && std::toupper(static_cast<unsigned char>(l[0])) >= 'A' &&
                std::toupper(static_cast<unsigned char>(l[0])) <= 'Z')
                mask |= 1u << (std::toupper(static_cast<unsigned char>(l[0])) - 'A');
        }
    }
    return mask;
}

std::expected<void, std::string> delete_tree(std::string_view path) {
    // A configured "delete_tree" fault text is returned before anything is removed.
    if (auto f = sim::fault("delete_tree")) return std::unexpected(*f);
    return remove_tree_at(path);
}

}  // namespace uxa::os

namespace uxa::os {

// The lettered partition's `free` when pc.json gives it; otherwise its size
// less `used`, or less the files in its folder.
std::optional<std::uint64_t> free_bytes(std::string_view path) {
    // The path must start with a letter and a colon. A configured "free_bytes" fault makes the
    // result unknown.
    if (path.size() < 2 || path[1] != ':' || sim::fault("free_bytes")) return std::nullopt;
    auto pc = sim::load_pc();
    if (!pc || !(*pc)["disks"].is_array()) return std::nullopt;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    for (const auto& disk : (*pc)["disks"]) {
        if (!disk.is_object() || !disk.contains("partitions") || !disk["partitions"].is_array()) continue;
        for (const auto& part : disk["partitions"]) {
            if (!part.is_object() || !part.contains("letter") || !part["letter"].is_string()) continue;
            auto l = part["letter"].get<std::string>();
            // The first partition carrying the letter decides the answer.
            if (l.empty() || std::toupper(static_cast<unsigned char>(l[0])) != letter) continue;
            auto number = [&](const char* key) -> std::optional<std::uint64_t> {
                if (part.contains(key) && part[key].is_number_unsigned()) return part[key].get<std::uint64_t>();
                return std::nullopt;
            };
            if (auto f = number("free")) return f;
            std::uint64_t size = number("size").value_or(0), used = 0;
            if (auto u = number("used")) {
                used = *u;
            } else {
                std::error_code ec;
                // Sums regular files under the drive's host folder. An error ends the walk early
                // and is not reported.
                for (fs::recursive_directory_iterator it(sim::host_path(std::string{letter, ':', '\\'}), ec), end;
                     !ec && it != end; it.increment(ec))
                    if (it->is_regular_file(ec)) used += it->file_size(ec);
            }
            // Kept from going below zero. For example, size 1000 with 1200 bytes used gives 0.
            return size > used ? size - used : 0;
        }
    }
    return std::nullopt;
}

}  // namespace uxa::os
