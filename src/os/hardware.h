// What the machine is: firmware type, memory, power supply, graphics devices.
// Raw readings only; what they mean is decided above the seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uxa::os {

// GetFirmwareType's answer (2 is UEFI); nothing when the call fails or is missing.
std::optional<std::uint32_t> firmware_type();

// GetPhysicallyInstalledSystemMemory, in kibibytes; nothing when it fails.
std::optional<std::uint64_t> installed_memory_kib();
// GlobalMemoryStatusEx's total physical memory in bytes; nothing when it fails.
std::optional<std::uint64_t> total_physical_memory();

// GetSystemPowerStatus's raw fields; nothing when the call fails.
struct PowerStatus {
    std::uint8_t ac_line_status = 255;
    std::uint8_t battery_flag = 255;
    std::uint8_t battery_life_percent = 255;
};
std::optional<PowerStatus> power_status();

// One DXGI adapter: its description (converted from UTF-16, invalid units
// replaced, up to the first NUL) and its DXGI_ADAPTER_FLAG bits.
struct GraphicsAdapter {
    std::string description;
    std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kAdapterSoftware = 2;
// Every adapter EnumAdapters1 gives whose GetDesc1 succeeds; nothing when no factory can be made.
std::optional<std::vector<GraphicsAdapter>> graphics_adapters();

}  // namespace uxa::os
