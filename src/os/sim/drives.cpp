#include "os/drives.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/sim/pc.h"

namespace uxa::os {

// A letter is in use when a partition of the simulated PC carries it.
std::uint32_t logical_drives() {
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
    if (auto f = sim::fault("delete_tree")) return std::unexpected(*f);
    std::error_code ec;
    std::filesystem::remove_all(sim::host_path(path), ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

}  // namespace uxa::os
