/*
 * Checks the conversions from double to whole numbers where a plain cast would be undefined:
 * beyond the range of int, at the infinities and for NaN.
 */
#include "numerics/whole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kes {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Within the range the conversions truncate as static_cast does; beyond it
// they hold the nearest end, and NaN gives its own value.
TEST(WholeNumbers, TruncateWithinTheRangeAndHoldItsEndsBeyond) {
    struct Case {
        double x;
        int as_int, as_count;
    };
    // The two conversions differ at the upper end only: 2147483646.5 still truncates as an int,
    // while a count is already held at kMaxCount. Both share kIntMin below.
    const Case cases[] = {
        {0.0, 0, 0},
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {2147483646.5, 2147483646, kMaxCount},
        {2147483647.0, kIntMax, kMaxCount},
        {1e10, kIntMax, kMaxCount},
        {-1e10, kIntMin, kIntMin},
        {std::numeric_limits<double>::infinity(), kIntMax, kMaxCount},
        {-std::numeric_limits<double>::infinity(), kIntMin, kIntMin},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(whole_int(c.x), c.as_int);
        EXPECT_EQ(whole_count(c.x), c.as_count);
    }
}

TEST(WholeNumbers, TicksAfterNowStayOnTheTickClock) {
    struct Case {
        std::int32_t now;
        double ticks;
        std::int32_t tick;
    };
    // The ticks are truncated before they are added: 40 - 24.9 gives 40 - 24 = 16, where
    // truncating the sum 15.1 would give 15. NaN counts as no ticks.
    const Case cases[] = {
        {40, 24.9, 64},
        {40, -24.9, 16},
        {2000000000, 2e9, kIntMax},  // now + ticks beyond the clock
        {40, 1e300, kIntMax},
        {-40, -1e300, kIntMin},
        {40, std::numeric_limits<double>::quiet_NaN(), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(tick_after(c.now, c.ticks), c.tick);
    }
}

}  // namespace
}  // namespace kes
