/*
 * Empty names give Etc/UTC; otherwise ICU's zone, empty when unknown, goes through installer_zone.
 */
#include "answers/answers.h"
#include "os/region.h"
#include "transfer/personal.h"

namespace uxa {

std::string iana_timezone(std::string_view windows_zone) {
    if (windows_zone.empty()) return "Etc/UTC";
    auto zone = os::icu_zone_for_windows(windows_zone);
    return installer_zone(zone.value_or(""));
}

}  // namespace uxa
