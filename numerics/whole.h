#pragma once
// Real values that become whole numbers (ticks, counts, indices) are
// truncated toward zero, as everywhere in the model. Converting a real that
// lies beyond the range of the integer type, or NaN, is undefined behaviour
// in C++; these conversions hold the result within the range instead, so
// that a value no sound input gives (a lifespan of a million years, a smear
// of an enormous density) ends at the largest or smallest whole number the
// type holds. Within the range they are exactly static_cast.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kes {

// trunc(x) as an int, held within [lowest, highest]; NaN gives `if_nan`.
inline int whole_within(double x, int lowest, int highest, int if_nan) {
    if (std::isnan(x)) return if_nan;
    if (x <= static_cast<double>(lowest)) return lowest;
    if (x >= static_cast<double>(highest)) return highest;
    return static_cast<int>(x);
}

// trunc(x) as an int over its whole range; NaN gives 0.
inline int whole_int(double x) {
    return whole_within(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
}

// The largest count a draw gives: one below the largest int, so that count + 1
// (the mf-count class search) still fits.
constexpr int kMaxCount = std::numeric_limits<int>::max() - 1;

// A count drawn as a real: trunc(x), at most kMaxCount; NaN gives 0. (A
// negative draw stays negative: the callers count it as 0.)
inline int whole_count(double x) {
    return whole_within(x, std::numeric_limits<int>::min(), kMaxCount, 0);
}

// The tick `ticks` after `now`: now + trunc(ticks), within the int32 range of
// the tick clock (an event beyond it never comes; one before it has passed).
inline std::int32_t tick_after(std::int32_t now, double ticks) {
    if (std::isnan(ticks)) return now;
    const double t = static_cast<double>(now) + std::trunc(ticks);
    return whole_within(t, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max(), now);
}

}  // namespace kes
