// The simulated machine's firmware, memory, power and graphics, from pc.json.
// faults.fail can name a Windows call ("GetFirmwareType", ...) to make it fail.
#include "os/hardware.h"

#include "os/sim/pc.h"

namespace uxa::os {

namespace {

// Gives nullopt when pc.json can't be loaded or when faults.fail names this call.
std::optional<Json> pc_unless_failing(std::string_view call) {
    auto pc = sim::load_pc();
    if (!pc || sim::fault(*pc, call)) return std::nullopt;
    return std::move(*pc);
}

}  // namespace

std::optional<std::uint32_t> firmware_type() {
    auto pc = pc_unless_failing("GetFirmwareType");
    if (!pc) return std::nullopt;
    const Json& fw = (*pc)["firmware"];
    // A missing or non-string type compares unequal to both strings, giving nullopt.
    const Json type = fw.is_object() && fw.contains("type") ? fw["type"] : Json(nullptr);
    if (type == "uefi") return 2;
    if (type == "bios") return 1;
    return std::nullopt;
}

std::optional<std::uint64_t> installed_memory_kib() {
    auto pc = pc_unless_failing("GetPhysicallyInstalledSystemMemory");
    if (!pc || !(*pc)["memory"].is_number_unsigned()) return std::nullopt;
    // memory is divided by 1024, so 8589934592 gives 8388608; a missing or non-unsigned value
    // gives nullopt.
    return (*pc)["memory"].get<std::uint64_t>() / 1024;
}

std::optional<std::uint64_t> total_physical_memory() {
    auto pc = pc_unless_failing("GlobalMemoryStatusEx");
    if (!pc || !(*pc)["memory"].is_number_unsigned()) return std::nullopt;
    return (*pc)["memory"].get<std::uint64_t>();
}

std::optional<PowerStatus> power_status() {
    auto pc = pc_unless_failing("GetSystemPowerStatus");
    if (!pc) return std::nullopt;
    const Json& p = (*pc)["power"];
    if (!p.is_object()) return std::nullopt;
    PowerStatus st;
    const Json& ac = p.contains("ac") ? p["ac"] : Json(nullptr);
    // ac true gives 1, false gives 0, and missing or non-boolean gives 255.
    st.ac_line_status = ac.is_boolean() ? (ac.get<bool>() ? 1 : 0) : 255;
    // Only battery exactly true gives 1; anything else gives 128.
    st.battery_flag = p.contains("battery") && p["battery"] == true ? 1 : 128;
    const Json& percent = p.contains("percent") ? p["percent"] : Json(nullptr);
    // A percent from 0 to 100 is kept; a larger, negative or missing value gives 255.
    st.battery_life_percent = percent.is_number_unsigned() && percent.get<std::uint64_t>() <= 100
                                  ? static_cast<std::uint8_t>(percent.get<std::uint64_t>())
                                  : 255;
    return st;
}

std::optional<std::vector<GraphicsAdapter>> graphics_adapters() {
    auto pc = pc_unless_failing("CreateDXGIFactory1");
    if (!pc) return std::nullopt;
    std::vector<GraphicsAdapter> out;
    const Json& list = (*pc)["graphics"];
    // A missing or non-array graphics entry means no adapters, not a failed call.
    if (!list.is_array()) return out;
    for (const auto& g : list) {
        // Entries without a text name are skipped, and the rest keep their order.
        if (!g.is_object() || !g.contains("name") || !g["name"].is_string()) continue;
        bool software = g.contains("software") && g["software"] == true;
        out.push_back({g["name"].get<std::string>(), software ? kAdapterSoftware : 0u});
    }
    return out;
}

}  // namespace uxa::os
