#include "numerics/continuous.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "numerics/table.h"
#include "numerics/widths.h"
#include "system/fatal.h"

namespace kes {

namespace {

[[noreturn]] void refuse_type(int type) {
    char text[96];
    std::snprintf(text, sizeof text, "\ncontinuous distribution %d not (yet) available\n", type);
    throw Fatal(text);
}

[[noreturn]] void give_up(const ContinuousDistribution& dist) {
    char text[192];
    const double lower = dist.lower, upper = dist.upper;
    if (dist.origin.empty()) {
        std::snprintf(text, sizeof text,
                      "\ncontinuous distribution of type %d: no draw between its bounds %g and %g "
                      "in 1000000 attempts\n",
                      dist.type, lower, upper);
        throw Fatal(text);
    }
    // The record names the parameter and the line it was given on.
    std::snprintf(text, sizeof text,
                  ": no draw between its bounds %g and %g in 1000000 attempts (continuous "
                  "distribution of type %d)\n",
                  lower, upper, dist.type);
    throw Fatal(dist.origin + text);
}

// A bounded draw that cannot succeed, said at once rather than after
// kMaxRejections attempts: `reason` follows the distribution's origin.
[[noreturn]] void refuse_draw(const ContinuousDistribution& dist, const std::string& reason) {
    char text[160];
    std::snprintf(text, sizeof text, " (continuous distribution of type %d)\n", dist.type);
    if (dist.origin.empty()) {
        char head[64];
        std::snprintf(head, sizeof head, "\ncontinuous distribution of type %d: ", dist.type);
        throw Fatal(head + reason + "\n");
    }
    throw Fatal(dist.origin + ": " + reason + text);
}

// An interval that holds every raw variate X that the type can give with
// these parameters, widened a little for rounding: the draws, for all their
// rejection loops, come from the 32,767 values of the uniform draw.
struct Interval {
    double lo, hi;
};

Interval between_zero_and(double x) { return {std::min(0.0, x), std::max(0.0, x)}; }

Interval raw_support(const ContinuousDistribution& dist) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // -log of a uniform draw lies within [3.05e-5, 10.4]; the polar method's
    // normal variate within [-6.25, 6.25].
    constexpr double kMaxMinusLog = 10.5;
    constexpr double kMinMinusLog = 3e-5;
    constexpr double kMaxNormal = 7.0;
    switch (dist.type) {
    case 1:
        return between_zero_and(wide(dist.param1));
    case 2:
        return between_zero_and(kMaxMinusLog * dist.mean);
    case 3: {
        const double p = dist.param1;
        return between_zero_and(std::max(std::pow(kMaxMinusLog, p), std::pow(kMinMinusLog, p)) *
                                dist.param2);
    }
    case 4:
        return between_zero_and(dist.param2 * kInf);
    case 5:
    case 11:
        return between_zero_and(wide(dist.param2));
    case 6:
        return {dist.mean - kMaxNormal * std::fabs(dist.param1),
                dist.mean + kMaxNormal * std::fabs(dist.param1)};
    case 7:
        return {0.0, std::exp(dist.mean + kMaxNormal * std::fabs(dist.param1))};
    default:
        return {-kInf, kInf};
    }
}

// Whether no draw can ever fall within the bounds: they hold nothing, or lie
// wholly beside every value offset + X can take.
bool never_within_bounds(const ContinuousDistribution& dist) {
    if (!(dist.lower <= dist.upper)) return true;
    const Interval x = raw_support(dist);
    if (std::isnan(x.lo) || std::isnan(x.hi)) return false;
    const double lo = dist.offset + x.lo;
    const double hi = dist.offset + x.hi;
    const double slack = 1e-5 * (std::fabs(lo) + std::fabs(hi)) + 1e-30;
    return dist.upper < lo - slack || dist.lower > hi + slack;
}

// Type 10: the value of the row that one uniform falls in.
float table_value(const ContinuousDistribution& dist, Random& random) {
    const int row = draw_table_row(dist.cum_probs, dist.n_rows, random);
    return row < 0 ? 0.0f : dist.values[static_cast<std::size_t>(row)];
}

// One raw variate X of the bounded types, before the offset.
double raw_variate(const ContinuousDistribution& dist, const SamplerState& state, Random& random) {
    switch (dist.type) {
    case 1:
        return uniform01(random) * wide(dist.param1);
    case 2:
        return minus_log_uniform(random) * wide(dist.mean);
    case 3:
        return std::pow(minus_log_uniform(random), wide(dist.param1)) * wide(dist.param2);
    case 4:
        if (state.cheng.shape == wide(dist.param1))
            return wide(dist.param2) * cheng_variate(state.cheng, random);
        return gamma_variate(dist.param1, dist.param2, random);
    case 5:
    case 11:
        return beta_variate(dist.param1, dist.mean, random) * wide(dist.param2);
    case 6:
        return normal_variate(dist.mean, dist.param1, random);
    case 7:
        return std::exp(normal_variate(dist.mean, dist.param1, random));
    default:
        refuse_type(dist.type);
    }
}

// The Weibull variate of a raw uniform draw, as raw_variate gives it
// rounded to float: from the memo, computed there the first time.
float weibull_variate(const ContinuousDistribution& dist, WeibullMemo& memo, int r) {
    std::uint32_t& bits = memo.bits[static_cast<std::size_t>(r)];
    if (bits != WeibullMemo::kUnknown) [[likely]]
        return std::bit_cast<float>(bits);
    const float x =
        to_float(std::pow(kMinusLogUniform.values[r], wide(dist.param1)) * wide(dist.param2));
    bits = std::bit_cast<std::uint32_t>(x);  // a NaN of these very bits is computed each time
    return x;
}

// Whether the memo holds the variates of the record's parameters.
bool weibull_memo_holds(const ContinuousDistribution& dist, const WeibullMemo& memo) {
    return !memo.bits.empty() &&
           std::bit_cast<std::uint32_t>(memo.power) == std::bit_cast<std::uint32_t>(dist.param1) &&
           std::bit_cast<std::uint32_t>(memo.scale) == std::bit_cast<std::uint32_t>(dist.param2);
}

// A draw of a Weibull record without its memo counts towards beginning it.
void count_towards_weibull_memo(WeibullMemo& memo) {
    if (memo.draws_before_memo != 0 && --memo.draws_before_memo == 0)
        memo.bits.assign(32768, WeibullMemo::kUnknown);
}

// One raw variate X rounded to float, as bounded_draw takes it.
float raw_float(const ContinuousDistribution& dist, SamplerState& state, Random& random) {
    if (dist.type == 3) {
        if (weibull_memo_holds(dist, state.weibull))
            return weibull_variate(dist, state.weibull, uniform01_step(random));
        count_towards_weibull_memo(state.weibull);
    }
    return to_float(raw_variate(dist, state, random));
}

// Draws X anew until offset + X lies within [lower, upper].
float bounded_draw(const ContinuousDistribution& dist, SamplerState& state, Random& random) {
    const double offset = dist.offset;
    for (long rejected = 0;;) {
        const float x = raw_float(dist, state, random);
        const float result = to_float(offset + x);
        if (dist.lower <= result && result <= dist.upper) {
            return result;
        }
        // No parameters of a sound distribution give NaN: every draw would.
        if (std::isnan(x)) refuse_draw(dist, "its parameters give no number to draw");
        if (rejected == 0 && never_within_bounds(dist)) {
            char text[128];
            std::snprintf(text, sizeof text, "no draw can fall between its bounds %g and %g",
                          wide(dist.lower), wide(dist.upper));
            refuse_draw(dist, text);
        }
        if (++rejected >= kMaxRejections) {
            give_up(dist);
        }
    }
}

}  // namespace

bool continuous_type_available(int type) {
    return (type >= 0 && type <= 7) || type == 10 || type == 11;
}

bool continuous_type_bounded(int type) { return (type >= 1 && type <= 7) || type == 11; }

void prepare_continuous(ContinuousDistribution& dist) {
    if (!continuous_type_available(dist.type)) {
        refuse_type(dist.type);
    }
    // The mean as read includes the offset; the variates are drawn without it.
    // A mean that does not exceed the offset is left as it is.
    if (dist.type != 0 && wide(dist.mean) + 0.000001 > wide(dist.offset)) {
        dist.mean = to_float(wide(dist.mean) - dist.offset);
    }
    switch (dist.type) {
    case 1:
        dist.param1 = to_float(2.0 * wide(dist.mean));
        break;
    case 3:
        // param1 becomes 1/k and param2 the scale mean / Gamma(1 + 1/k).
        dist.param1 = to_float(1.0 / wide(dist.param1));
        dist.param2 = to_float((1.0 / wide(dist.param1)) / gamma_function(dist.param1));
        dist.param2 = to_float(wide(dist.mean) * dist.param2);
        break;
    case 4:
        dist.param2 = to_float(wide(dist.mean) / dist.param1);
        break;
    case 5:
    case 11: {
        // mean becomes the second beta shape that gives the unscaled beta
        // variate the mean m; m is held just below 1 so that shape stays > 0.
        double m = wide(dist.mean) / dist.param2;
        if (m > 0.999999) {
            m = 0.999999;
        }
        dist.mean = to_float(wide(dist.param1) / m - dist.param1);
        break;
    }
    case 7: {
        // Mean and standard deviation of the logarithm for the mean and
        // standard deviation of the quantity itself.
        dist.param2 = to_float(wide(dist.mean) * dist.mean);
        dist.param3 = to_float(wide(dist.param1) * dist.param1);
        const double m2 = dist.param2;
        const double s2 = dist.param3;
        dist.mean = to_float(std::log(m2 / std::sqrt(m2 + s2)));
        dist.param1 = to_float(std::sqrt(std::log((m2 + s2) / m2)));
        break;
    }
    case 10:
        cumulate_table(dist.cum_probs, dist.n_rows);
        break;
    default:  // 0, 2 and 6 need nothing more
        break;
    }
}

SamplerState start_sampler(const ContinuousDistribution& dist) {
    SamplerState state;
    if (dist.type == 3) {
        state.weibull.power = dist.param1;
        state.weibull.scale = dist.param2;
        state.weibull.draws_before_memo = WeibullMemo::kDrawsBeforeMemo;
    } else if (dist.type == 4) {
        state.cheng = cheng_constants(dist.param1);
    }
    return state;
}

float draw_continuous(const ContinuousDistribution& dist, SamplerState& state, Random& random) {
    switch (dist.type) {
    case 0:
        return dist.mean;
    case 10:
        return table_value(dist, random);
    case 11: {
        // One uniform decides between the point masses and the beta part;
        // the point masses take neither offset nor bounds.
        const float u = to_float(uniform01(random));
        if (u < dist.param3) {
            return 0.0f;
        }
        if (wide(u) > 1.0 - wide(dist.param4)) {
            return dist.param2;
        }
        return bounded_draw(dist, state, random);
    }
    default:
        return bounded_draw(dist, state, random);
    }
}

float draw_continuous(const ContinuousDistribution& dist, Random& random) {
    // A state that holds nothing: no constants, no memo to begin.
    SamplerState none;
    return draw_continuous(dist, none, random);
}

double gamma_variate(double shape, double scale, Random& random) {
    const double a = shape;
    // Only a finite shape above 0 has a gamma distribution; with one at or
    // below about -e no draw would ever be accepted. NaN, without a draw.
    if (!(a > 0.0) || std::isinf(a)) return std::numeric_limits<double>::quiet_NaN();
    double x = 0.0;
    if (a < 1.0) {
        // Ahrens-Dieter: u1 chooses the branch and gives x, then u2 accepts.
        const double c = (2.718281828 + a) * 0.36787944123356736;
        for (;;) {
            const double p = uniform01(random) * c;
            if (p > 1.0) {
                x = -std::log((c - p) / a);
                if (uniform01(random) <= std::pow(x, a - 1.0)) {
                    break;
                }
            } else {
                x = std::pow(p, 1.0 / a);
                if (x < 1e-12) {
                    x = 1e-12;
                }
                if (uniform01(random) <= std::exp(-x)) {
                    break;
                }
            }
        }
    } else {
        x = cheng_variate(cheng_constants(a), random);
    }
    return scale * x;
}

ChengConstants cheng_constants(double shape) {
    ChengConstants k;
    if (!(shape >= 1.0) || std::isinf(shape)) return k;
    // 1.386294361 is ln 4, kept to these nine places (see cheng_variate).
    k.a = 1.0 / std::sqrt(2.0 * shape - 1.0);
    k.b = shape - 1.386294361;
    k.c = shape + 1.0 / k.a;
    k.shape = shape;
    return k;
}

double cheng_variate(const ChengConstants& k, Random& random) {
    // Cheng's rejection method for shape >= 1: u1 then u2 per attempt.
    // 1.386294361 is ln 4 and 2.504077397 is 1 + ln 4.5, kept to these nine
    // places: a more exact value could accept or reject a draw on the edge
    // differently, and so change a run's bytes.
    const double a = k.shape;
    for (;;) {
        const double u1 = uniform01(random);
        const double u2 = uniform01(random);
        const double v = k.a * std::log(u1 / (1.0 - u1));
        const double x = a * std::exp(v);
        const double z = u1 * u1 * u2;
        const double r = k.b + k.c * v - x;
        if (r + 2.504077397 - 4.5 * z >= 0.0) {
            return x;
        }
        if (!(std::log(z) > r)) {
            return x;
        }
    }
}

double beta_variate(double alpha, double beta, Random& random) {
    const double g1 = gamma_variate(alpha, 1.0, random);
    double g2 = gamma_variate(beta, 1.0, random);
    if (g2 < 1e-12) {
        g2 = 1e-12;
    }
    return g1 / (g1 + g2);
}

double normal_variate(double mu, double sigma, Random& random) {
    double q1 = 0.0;
    double s = 2.0;
    while (s > 1.0 || s == 0.0) {
        q1 = 2.0 * uniform01(random) - 1.0;
        const double q2 = 2.0 * uniform01(random) - 1.0;
        s = q1 * q1 + q2 * q2;
    }
    const double z = q1 * std::sqrt(-2.0 * std::log(s) / s);
    return mu + sigma * z;
}

}  // namespace kes
