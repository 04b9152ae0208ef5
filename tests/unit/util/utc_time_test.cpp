/*
 * Checks that utc_text turns signed epoch seconds into ISO 8601 UTC text, including a leap day,
 * 1970 itself and a negative time before it.
 */
#include "util/utc_time.h"

#include <gtest/gtest.h>

namespace uxa {
namespace {

TEST(UtcText, CivilDatesAcrossLeapDaysAndTheEpoch) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1797029400, "2026-12-11T22:50:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(utc_text(t), text) << t;
}

}  // namespace
}  // namespace uxa
