// The firmware's own boot variables (BootCurrent, BootOrder, Boot####), read
// only: what started this Windows and what the firmware would start first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa {

struct BootOption {
    std::string description;
    std::optional<std::string> partition;  // GPT partition GUID, lower case, no braces
    std::optional<std::string> path;       // with backslashes
    bool operator==(const BootOption&) const = default;
};

struct FirmwareBoot {
    std::uint16_t current = 0;
    std::vector<std::uint16_t> order;
    std::map<std::uint16_t, BootOption> options;
};

// An EFI load option's bytes; nothing when they don't hold one.
std::optional<BootOption> parse_load_option(std::string_view bytes);
// Nothing when the privilege or BootCurrent or BootOrder can't be had.
std::optional<FirmwareBoot> read_firmware_boot();
// The loader the firmware puts before Windows' although it started Windows:
// the first option of the order, a .efi file on the EFI partition esp_guid.
std::optional<std::string> windows_first_loader(const FirmwareBoot& boot, std::string_view esp_guid);
// "Boot" and four upper-case hex digits.
std::string boot_name(std::uint16_t number);

}  // namespace uxa
