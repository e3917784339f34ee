#include "numerics/random.h"
#include "numerics/widths.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace kes {
namespace {

TEST(RandomStream, SeedOneGivesTheKnownFirstDraw) {
    Random random;
    seed_random(random, 1);
    EXPECT_EQ(raw_random(random), 346);
}

TEST(RandomStream, NegativeSeedIsUsedAsItsBitPattern) {
    Random random;
    seed_random(random, -1);
    EXPECT_EQ(random.state, 0xFFFFFFFFu);
    EXPECT_EQ(raw_random(random), 32421);
}

TEST(RandomStream, SeedZeroTakesTheClockModulo32767) {
    const long before = static_cast<long>(std::time(nullptr) % 32767);
    Random random;
    seed_random(random, 0);
    const long after = static_cast<long>(std::time(nullptr) % 32767);
    const long state = static_cast<long>(random.state);
    EXPECT_LT(state, 32767);
    // The clock may tick (or wrap) between the readings.
    EXPECT_TRUE(state == before || state == after) << state;
}

TEST(RandomStream, UniformSkipsTheZeroDrawOfStateZero) {
    Random probe;
    EXPECT_EQ(raw_random(probe), 0);
    Random random;
    EXPECT_EQ(uniform01(random), 346.0 / 32768.0);
}

TEST(RandomStream, UniformStaysStrictlyInsideTheUnitInterval) {
    Random random;
    seed_random(random, 12345);
    double lo = 1.0;
    double hi = 0.0;
    for (int i = 0; i < 300000; ++i) {
        const double u = uniform01(random);
        ASSERT_EQ(u * 32768.0, std::floor(u * 32768.0));
        lo = std::fmin(lo, u);
        hi = std::fmax(hi, u);
    }
    EXPECT_EQ(lo, 1.0 / 32768.0);
    EXPECT_EQ(hi, 32767.0 / 32768.0);
}

TEST(RandomJump, TakesTheStateWhereThatManyDrawsTakeIt) {
    for (const std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        Random stepped{seed};
        for (unsigned k = 0; k <= 40; ++k) {
            const RandomJump jump = random_jump(k);
            ASSERT_EQ(jump.multiplier * seed + jump.increment, stepped.state) << k;
            raw_random(stepped);
        }
    }
    static_assert(random_jump(0).multiplier == 1 && random_jump(0).increment == 0);
    static_assert(random_jump(1).multiplier == 22695477u && random_jump(1).increment == 1);
}

TEST(ExpWait, RatesOfAThousandthOrLessGiveAThousandWithoutADraw) {
    for (float rate : {0.001f, 0.0f, -2.0f}) {
        SCOPED_TRACE(rate);
        Random random;
        seed_random(random, 7);
        const std::uint32_t before = random.state;
        EXPECT_EQ(exp_wait(random, rate), 1000.0);
        EXPECT_EQ(random.state, before);
    }
}

TEST(ExpWait, PositiveRateScalesMinusLogOfOneUniform) {
    Random random;
    seed_random(random, 7);
    Random copy = random;
    const double u = uniform01(copy);
    EXPECT_DOUBLE_EQ(exp_wait(random, 4.0f), -std::log(u) / 4.0);
    EXPECT_EQ(random.state, copy.state);
}

// The table is written at build time: every entry must have the bits that
// std::log gives in this process.
TEST(MinusLogUniform, TableHoldsStdLogOfEveryUniformValueAboveTheWalkBound) {
    const double* table = kMinusLogUniform.values;
    for (int r = 1; r < 32768; ++r) {
        const double u = static_cast<double>(r) / 32768.0;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(table[r]),
                  std::bit_cast<std::uint64_t>(-std::log(u)))
            << r;
        // The lower bound that lets next_event_before skip the logarithm.
        const double v = 1.0 - u;
        ASSERT_LT(v + 0.5 * v * v, table[r]) << r;
    }
}

// next_event_before against the walk it replaces, t = float(t + exp_wait) and
// a comparison with the end: the same answers, draws and times, over rates
// from none to several hundred events per period.
TEST(NextEventBefore, WalksAsExpWaitDoesDrawForDraw) {
    const float end = 0.083333333f;
    for (const float rate : {0.0f, 0.001f, 0.002f, 0.3f, 2.5f, 12.0f, 40.0f, 600.0f}) {
        SCOPED_TRACE(rate);
        Random fast;
        seed_random(fast, 4242);
        Random reference = fast;
        long events = 0;
        for (int walk = 0; walk < 20000; ++walk) {
            float t = 0.0f;
            float t_ref = 0.0f;
            for (;;) {
                t_ref = static_cast<float>(static_cast<double>(t_ref) + exp_wait(reference, rate));
                const bool before_ref = t_ref < end;
                const bool before = next_event_before(fast, rate, t, end);
                ASSERT_EQ(before, before_ref);
                ASSERT_EQ(fast.state, reference.state);
                if (!before) break;
                ASSERT_EQ(t, t_ref);
                ++events;
            }
        }
        if (rate >= 12.0f) {
            EXPECT_GT(events, 0);
        }
    }
}

// first_event_before against next_event_before from t = 0, for every value the
// draw can take: the same answer, state and t (for the rates that make no
// draw, the stream as it was). The rates include, beside the
// common ones, those at which the lower bound of some draws lands on the end
// of the period itself, where the test without a division must leave the
// answer to the exact step.
TEST(FirstEventBefore, AnswersAsTheWalkFromZeroForEveryDraw) {
    const float end = 0.083333333f;
    std::vector<float> rates = {-1.0f, NAN,   0.0f,   0.001f, 0.0011f, 0.3f,
                                2.5f,  12.0f, 600.0f, 1e6f,   INFINITY};
    // Near r = 32767 the bound lies within parts in 10^8 of the wait: rates a
    // few float steps above bound / end give waits just within the period.
    for (const int r : {1, 40, 16384, 32740, 32760}) {
        const double v = 1.0 - static_cast<double>(r) / 32768.0;
        float rate = std::nextafter(static_cast<float>((v + 0.5 * v * v) / wide(end)), 0.0f);
        for (int step = 0; step < 16; ++step, rate = std::nextafter(rate, INFINITY))
            rates.push_back(rate);
    }
    // The state before a raw draw of r: (r << 16 - 1) / 22695477 modulo 2^32.
    std::uint32_t inverse = 22695477u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 22695477u * inverse;
    for (const float rate : rates) {
        SCOPED_TRACE(rate);
        long events = 0;
        for (std::uint32_t r = 1; r < 32768; ++r) {
            Random fast;
            fast.state = ((r << 16) - 1u) * inverse;
            Random reference = fast;
            Random probe = fast;
            ASSERT_EQ(raw_random(probe), static_cast<int>(r));
            float t = 1.0f;
            float t_ref = 0.0f;
            const bool before = first_event_before(fast, rate, t, end);
            ASSERT_EQ(before, next_event_before(reference, rate, t_ref, end)) << r;
            ASSERT_EQ(fast.state, reference.state) << r;
            if (before) {
                ASSERT_EQ(t, t_ref) << r;
                ++events;
            }
        }
        if (rate >= 12.0f) {
            EXPECT_GT(events, 0);
        }
    }
}

TEST(Interpolate, AddsTheSmallConstantToTheAbscissaDifference) {
    const float y = interpolate(0.0f, 10.0f, 1.0f, 20.0f, 0.5f);
    EXPECT_FLOAT_EQ(y, 15.00005f);
    EXPECT_NE(y, 15.0f);
}

TEST(Interpolate, EqualAbscissaeGiveAFiniteSteepSlope) {
    const float y = interpolate(1.0f, 0.0f, 1.0f, 1.0f, 1.5f);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_NEAR(y, -50000.0f, 0.01f);
}

TEST(Interpolate, ExtrapolatesBeyondTheSecondPoint) {
    EXPECT_NEAR(interpolate(0.0f, 0.0f, 2.0f, 4.0f, 3.0f), 6.0f, 1e-3f);
}

TEST(FindClassInt, ReturnsTheFirstBoundNotBelowTheValue) {
    const int bounds[] = {2, 5, 9, INT_MAX};
    const int cases[][2] = {{-3, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {9, 2}, {10, 3}, {INT_MAX, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(find_class_int(c[0], bounds), c[1]);
    }
}

// Arguments whose function value no double holds give infinity at once
// (the product would take as many steps as the argument is large), and NaN
// gives NaN: a Weibull shape of 1e-12 asks for Gamma(1e12).
TEST(GammaFunction, HugeAndInvalidArgumentsEndAtOnce) {
    EXPECT_TRUE(std::isfinite(gamma_function(171.5)));
    for (const double x : {172.0, 1e12, 1e300, static_cast<double>(INFINITY)}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(gamma_function(x), static_cast<double>(INFINITY));
    }
    EXPECT_TRUE(std::isnan(gamma_function(static_cast<double>(NAN))));
    EXPECT_TRUE(std::isinf(gamma_function(0.0)));
}

TEST(GammaFunction, WholeArgumentsGiveFactorials) {
    EXPECT_EQ(gamma_function(1.0), 1.0);
    EXPECT_EQ(gamma_function(2.0), 1.0);
    EXPECT_EQ(gamma_function(4.0), 6.0);
    EXPECT_EQ(gamma_function(6.0), 120.0);
}

TEST(GammaFunction, MatchesTheGammaFunctionWithinTheApproximationError) {
    EXPECT_NEAR(gamma_function(0.5), 1.77254, 1e-5);
    for (double x : {0.05, 0.3, 0.5, 1.7, 3.25, 6.9}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(gamma_function(x) / std::tgamma(x), 1.0, 6e-5);
    }
}

TEST(ComplianceDraw, StaysWithinOneMinusCAndC) {
    Random random;
    seed_random(random, 99);
    const float c = 0.999f;
    const float lo = static_cast<float>(1.0 - static_cast<double>(c));
    float min_seen = 1.0f;
    float max_seen = 0.0f;
    for (int i = 0; i < 200000; ++i) {
        const float v = compliance_draw(random, c);
        min_seen = std::fmin(min_seen, v);
        max_seen = std::fmax(max_seen, v);
    }
    EXPECT_GE(min_seen, lo);
    EXPECT_LE(max_seen, c);
    // Values just inside the ends do occur.
    EXPECT_LT(min_seen, 0.0011f);
    EXPECT_GT(max_seen, 0.9989f);
}

TEST(ComplianceDraw, AcceptsBothEndsOfTheInterval) {
    // With c = 0.5 the interval holds the one grid value 0.5.
    Random random;
    seed_random(random, 3);
    EXPECT_EQ(compliance_draw(random, 0.5f), 0.5f);
}

}  // namespace
}  // namespace kes
