/*
 * Turns Unix seconds into ISO 8601 UTC text with whole-number day arithmetic that handles times
 * before 1970.
 */
#include "util/utc_time.h"

#include <cstdio>

namespace uxa {

std::string utc_text(std::int64_t t) {
    std::int64_t days = t / 86400, secs = t % 86400;
    // Division truncates toward zero, so negative times are moved to floor form: t = -1 gives day
    // -1 and second 86399, which prints 1969-12-31T23:59:59Z.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date, counting in 400-year eras from 0000-03-01.
    std::int64_t z = days + 719468;
    // An era is 400 years of 146097 days; the subtraction makes the division floor for days before
    // the epoch era.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // The year counted here starts in March, so January and February belong to the next year,
    // which the following line adds.
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

}  // namespace uxa
