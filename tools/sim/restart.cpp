// uxa-sim restart DIR: the PC starts again, through the firmware's entry and
// Setup's EFI files (Uxa's installer once, when armed), and Windows runs
// again after. The boot counter moves on, the start and shutdown times are
// now, drive letters given for the moment (the EFI partition's) are gone, and
// the firmware's one-time start is used up.
#include "restart.h"

#include "startup_restart.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

constexpr const char* kMemoryManagement = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
constexpr const char* kPrefetch =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters";

std::string utc_now() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

int restart_pc(const std::string& dir, const std::string& installer) {
    std::string started;
    auto r = update_pc(dir, [&](Json& pc) -> std::expected<void, std::string> {
        started = play_start(pc, dir, installer);
        Json& boot = pc["boot"];
        boot["shutdown_time"] = utc_now();
        boot["time"] = utc_now();
        boot["count"] = boot.value("count", 0) + 1;
        Json& reg = pc["registry"];
        for (auto it = reg.begin(); it != reg.end(); ++it)
            if (iequals_ascii(it.key(), kPrefetch) && it->contains("BootId") && (*it)["BootId"].is_number_unsigned())
                (*it)["BootId"] = (*it)["BootId"].get<std::uint64_t>() + 1;
        if (pc.contains("bcd") && pc["bcd"].is_object()) pc["bcd"].erase("bootsequence");
        // The page file is held only by the boot that uses it.
        if (pc.contains("paging") && pc["paging"].is_object()) {
            const Json& mm = pc["registry"].value(kMemoryManagement, Json());
            pc["paging"]["in_use"] = mm.is_object() && mm.contains("PagingFiles") && mm["PagingFiles"].is_object() &&
                                     !mm["PagingFiles"].value("multi", Json::array()).empty();
        }
        // Letters given with mountvol or an access path last only until the restart.
        for (auto& disk : pc["disks"])
            for (auto& part : disk["partitions"])
                if (part.contains("letter") && part.value("type", "") == "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}") {
                    std::error_code ec;
                    std::filesystem::remove(dir + "/drives/" + part["letter"].get<std::string>(), ec);
                    part.erase("letter");
                }
        return {};
    });
    if (!r) {
        std::cerr << "uxa-sim: " << r.error() << "\n";
        return 1;
    }
    everything_flushed(dir);  // Windows' shutdown writes out every cache
    std::cout << started << "\n";
    return 0;
}

}  // namespace uxa::sim
