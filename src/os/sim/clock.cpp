#include "os/clock.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <ctime>

#include "os/sim/pc.h"

namespace uxa::os {

namespace {

// "2026-12-12T07:58:00Z" as seconds since 1970; nothing for any other form.
std::optional<std::int64_t> parse_utc(const std::string& text) {
    std::tm tm{};
    char z = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z) != 7 || z != 'Z')
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

std::int64_t unix_time() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The simulated PC started at its boot.time; a PC without one started just now.
std::uint64_t uptime_seconds() {
    auto pc = sim::load_pc();
    if (!pc) return 0;
    auto boot = pc->find("boot");
    if (boot == pc->end() || !boot->is_object() || !boot->contains("time") || !(*boot)["time"].is_string()) return 0;
    auto started = parse_utc((*boot)["time"].get<std::string>());
    auto now = unix_time();
    if (!started || *started > now) return 0;
    return static_cast<std::uint64_t>(now - *started);
}

}  // namespace uxa::os
