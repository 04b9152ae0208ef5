// The simulated PC keeps its last shutdown as boot.shutdown_time ("2026-12-11T22:10:00Z").
#include "os/shutdown_time.h"

#include <cstdio>
#include <ctime>

#include "os/sim/pc.h"

namespace uxa::os {

std::optional<std::int64_t> last_shutdown_time() {
    auto pc = sim::load_pc();
    if (!pc) return std::nullopt;
    auto boot = pc->find("boot");
    if (boot == pc->end() || !boot->is_object()) return std::nullopt;
    auto text = boot->find("shutdown_time");
    if (text == boot->end() || !text->is_string()) return std::nullopt;
    // Zeroed, so the fields sscanf doesn't fill, such as tm_isdst, start at 0.
    std::tm tm{};
    char z = 0;
    // The trailing %c must read 'Z', so a time with an offset or with no zone letter is refused;
    // the fields' ranges aren't checked.
    if (std::sscanf(text->get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 || z != 'Z')
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC; a time before the epoch is treated as absent.
    std::int64_t t = static_cast<std::int64_t>(timegm(&tm));
    if (t < 0) return std::nullopt;
    return t;
}

}  // namespace uxa::os
