/*
 * Pins down, mostly to the bit, how continuous distribution records are prepared and drawn from. A
 * test typically builds a record, passes it through prepare_continuous, which rewrites its
 * parameters in place, and then calls draw_continuous with a seeded or hand-set Random.
 * Preparation has to come first, because the draw works on the derived values and not on the mean
 * and shape that were entered. Many tests keep a copy of the stream and replay it by hand, so they
 * check how many random numbers were consumed as well as the value returned.
 */
#include "numerics/continuous.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "numerics/widths.h"
#include "system/fatal.h"

namespace kes {
namespace {

// A stream whose next raw draw is `raw` (1..32767), so that the next
// uniform01 is exactly raw / 32768.
Random stream_before(int raw) {
    // Runs the generator backwards. One step maps state to a * state + 1 modulo 2^32, so the state
    // before a wanted one is (wanted - 1) times the inverse of a. That inverse exists because a is
    // odd.
    const std::uint32_t a = 22695477u;
    std::uint32_t inverse = a;
    // Newton's iteration doubles the number of correct low bits each time. An odd a is its own
    // inverse modulo 8, so the count goes 3, 6, 12, 24, 48, and five rounds more than cover the 32
    // bits. The unsigned wrap-around is the modular arithmetic itself.
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - a * inverse;
    }
    Random random;
    // The raw draw is read from the bits above the low 16, hence the shift. For raw = 1 the wanted
    // state is 65536 and the value to multiply by the inverse is 65535.
    random.state = (static_cast<std::uint32_t>(raw) << 16) - 1u;
    random.state *= inverse;
    return random;
}

// The default bounds 0 to 1e30 let ordinary positive draws through but reject negative ones, so a
// test of a type that can go below 0 must set lower itself. The record is returned unprepared.
ContinuousDistribution record(int type, float mean, float param1 = 0.0f, float param2 = 0.0f) {
    ContinuousDistribution d;
    d.type = type;
    d.mean = mean;
    d.param1 = param1;
    d.param2 = param2;
    d.lower = 0.0f;
    d.upper = 1e30f;
    return d;
}

// Takes the record by value, so preparing it here leaves the caller's copy as it was. With draw
// true the record must already be prepared. The text "no Fatal" makes a missing exception show up
// as a plain string mismatch.
std::string fatal_text(ContinuousDistribution d, bool draw) {
    Random random;
    seed_random(random, 5);
    try {
        if (draw) {
            (void)draw_continuous(d, random);
        } else {
            prepare_continuous(d);
        }
    } catch (const Fatal& e) {
        return e.what();
    }
    return "no Fatal";
}

// Checks the helper itself first, since the tests that aim at exact probability boundaries depend
// on it. The values include both ends of the permitted range.
TEST(StreamHelper, GivesTheRequestedRawDraw) {
    for (int raw : {1, 346, 16384, 32767}) {
        Random random = stream_before(raw);
        EXPECT_EQ(raw_random(random), raw);
    }
}

TEST(ContinuousTypes, AvailableAndBoundedSets) {
    for (int type = -2; type <= 13; ++type) {
        SCOPED_TRACE(type);
        // Types 0 and 10, the fixed value and the table, are available but not bounded; the other
        // available types are in both sets. The loop runs past both ends so that negative and too
        // large numbers are covered.
        const bool available = (type >= 0 && type <= 7) || type == 10 || type == 11;
        const bool bounded = (type >= 1 && type <= 7) || type == 11;
        EXPECT_EQ(continuous_type_available(type), available);
        EXPECT_EQ(continuous_type_bounded(type), bounded);
    }
}

TEST(PrepareContinuous, RefusesUnavailableTypes) {
    for (int type : {8, 9, -1, 12}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(fatal_text(record(type, 1.0f), false),
                  "\ncontinuous distribution " + std::to_string(type) + " not (yet) available\n");
    }
}

// The prepared fields change meaning by type. Uniform stores its width, twice the mean left after
// the offset: 3 - 1 = 2 gives 4. Weibull stores the power 1/k and the scale mean / gamma(1 + 1/k).
// Gamma stores the scale mean / shape, here 6 / 3 = 2.
TEST(PrepareContinuous, DerivedParametersByType) {
    struct Case {
        const char* what;
        ContinuousDistribution d;
        float mean, param1, param2;
    };
    auto with_offset = [](ContinuousDistribution d, float offset) {
        d.offset = offset;
        return d;
    };
    // For the beta types the mean field becomes the second shape, a / m - a, where m is mean /
    // maximum. A mean of 2 with maximum 4 and a = 2 gives 2 / 0.5 - 2 = 2, equal to the input by
    // coincidence. A mean at the maximum would give 0, so m is held at 0.999999.
    const float beta_cap = static_cast<float>(2.0 / 0.999999 - 2.0);
    const Case cases[] = {
        {"uniform", record(1, 0.5f), 0.5f, 1.0f, 0.0f},
        {"uniform with offset", with_offset(record(1, 3.0f), 1.0f), 2.0f, 4.0f, 0.0f},
        {"Weibull k = 1 is exponential", record(3, 2.5f, 1.0f), 2.5f, 1.0f, 2.5f},
        {"Weibull k = 2", record(3, 3.0f, 2.0f), 3.0f, 0.5f,
         static_cast<float>(3.0 *
                            static_cast<double>(static_cast<float>(2.0 / gamma_function(0.5))))},
        {"gamma", record(4, 6.0f, 3.0f), 6.0f, 3.0f, 2.0f},
        {"gamma with offset", with_offset(record(4, 6.0f, 3.0f), 1.0f), 5.0f, 3.0f,
         static_cast<float>(5.0 / 3.0)},
        {"scaled beta", record(5, 2.0f, 2.0f, 4.0f), 2.0f, 2.0f, 4.0f},
        {"scaled beta at its maximum", record(5, 4.0f, 2.0f, 4.0f), beta_cap, 2.0f, 4.0f},
        {"beta with point masses at its maximum", record(11, 4.0f, 2.0f, 4.0f), beta_cap, 2.0f,
         4.0f},
        {"normal keeps its mean", record(6, 2.0f, 0.5f), 2.0f, 0.5f, 0.0f},
        {"fixed value ignores the offset", with_offset(record(0, 2.5f), 5.0f), 2.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContinuousDistribution d = c.d;
        prepare_continuous(d);
        EXPECT_FLOAT_EQ(d.mean, c.mean);
        EXPECT_FLOAT_EQ(d.param1, c.param1);
        EXPECT_FLOAT_EQ(d.param2, c.param2);
    }
    // The capped shape is about 0.000002. It must still be above 0 after rounding to float, or the
    // second gamma variate of the beta would have no valid shape.
    EXPECT_GT(beta_cap, 0.0f);
}

// With mean 1 and standard deviation 1 the variance of the logarithm is ln(1 + 1) = ln 2 and its
// mean is ln 1 - 0.5 ln 2. After preparation, mean and param1 hold these moments of the logarithm,
// no longer those of the variate.
TEST(PrepareContinuous, LognormalTakesTheMomentsOfTheLogarithm) {
    ContinuousDistribution d = record(7, 1.0f, 1.0f);
    prepare_continuous(d);
    EXPECT_FLOAT_EQ(d.param2, 1.0f);
    EXPECT_FLOAT_EQ(d.param3, 1.0f);
    EXPECT_FLOAT_EQ(d.mean, static_cast<float>(-0.5 * std::log(2.0)));
    EXPECT_FLOAT_EQ(d.param1, static_cast<float>(std::sqrt(std::log(2.0))));
}

// The offset is taken off the mean in preparation and added back to each variate, so the entered
// mean is kept: 3 with offset 1 draws around 2 and adds 1. With offset 4 the mean of 3 stays
// unshifted, and the draws then average about 7.
TEST(PrepareContinuous, OffsetShiftsTheMeanOnlyWhenTheMeanReachesIt) {
    struct Case {
        float offset, mean, prepared;
    };
    const Case cases[] = {{1.0f, 3.0f, 2.0f}, {3.0f, 3.0f, 0.0f}, {4.0f, 3.0f, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ContinuousDistribution d = record(2, c.mean);
        d.offset = c.offset;
        prepare_continuous(d);
        EXPECT_EQ(d.mean, c.prepared);
        Random random;
        seed_random(random, 11);
        for (int i = 0; i < 200; ++i) {
            const float v = draw_continuous(d, random);
            ASSERT_GE(v, c.offset);
            // A prepared mean of 0 makes the exponential part 0, so the draw is exactly the
            // offset, with no rounding to allow for.
            if (c.prepared == 0.0f) {
                ASSERT_EQ(v, c.offset);
            }
        }
    }
}

// The rows become running sums, 0.2 and 0.5, and the last is set to exactly 1 whatever was
// entered; adding 0.7 would have given 1.2. This way a row is found for any uniform up to 1.
TEST(PrepareContinuous, TableCumulatesAndIgnoresTheLastProbability) {
    ContinuousDistribution d = record(10, 0.0f);
    d.n_rows = 3;
    d.values = {1.5f, 2.5f, 3.5f};
    d.cum_probs = {0.2f, 0.3f, 0.7f};
    prepare_continuous(d);
    EXPECT_FLOAT_EQ(d.cum_probs[0], 0.2f);
    EXPECT_FLOAT_EQ(d.cum_probs[1], 0.5f);
    EXPECT_EQ(d.cum_probs[2], 1.0f);

    // Pairs of raw draw and expected row, on either side of each step. 0.2 * 32768 is 6553.6, so
    // 6553 is still row 0 and 6554 is row 1. 0.5 * 32768 is exactly 16384, which stays in row 1
    // because a row includes its own cumulative probability.
    const int raws[][2] = {{1, 0}, {6553, 0}, {6554, 1}, {16384, 1}, {16385, 2}, {32767, 2}};
    for (const auto& r : raws) {
        SCOPED_TRACE(r[0]);
        Random random = stream_before(r[0]);
        EXPECT_EQ(draw_continuous(d, random), d.values[static_cast<std::size_t>(r[1])]);
    }
}

// The value 2.5 lies outside the bounds 3 to 4 and is returned all the same. The unchanged state
// matters to callers that count on a fixed value leaving the later random numbers where they were.
TEST(DrawContinuous, FixedValueIgnoresOffsetAndBoundsAndDrawsNothing) {
    ContinuousDistribution d = record(0, 2.5f);
    d.offset = 5.0f;
    d.lower = 3.0f;
    d.upper = 4.0f;
    prepare_continuous(d);
    Random random;
    seed_random(random, 2);
    const std::uint32_t before = random.state;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(draw_continuous(d, random), 2.5f);
    }
    EXPECT_EQ(random.state, before);
}

TEST(DrawContinuous, InclusiveBoundsNeverRejectTheFullUniformRange) {
    // Uniform on (0, 1] with bounds 0 and 1: each draw takes one uniform.
    ContinuousDistribution d = record(1, 0.5f);
    // The prepared width is 1, so a variate is the uniform itself. The copy advances by one
    // uniform per draw; a single rejection would put the two streams out of step and fail the next
    // comparison.
    d.lower = 0.0f;
    d.upper = 1.0f;
    prepare_continuous(d);
    Random random;
    seed_random(random, 4);
    Random copy = random;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(draw_continuous(d, random), static_cast<float>(uniform01(copy)));
    }
    EXPECT_EQ(random.state, copy.state);
}

TEST(DrawContinuous, BoundsOfZeroAcceptOnlyAnExactZero) {
    // Exponential with its mean shifted to 0: every raw variate is 0.
    ContinuousDistribution d = record(2, 0.0f);
    // Upper and lower are now both 0. This is a real range of one point, not a sign for "no
    // bounds", and a variate equal to both ends is accepted.
    d.upper = 0.0f;
    prepare_continuous(d);
    Random random;
    seed_random(random, 8);
    EXPECT_EQ(draw_continuous(d, random), 0.0f);
}

// Covers the failure found by trying. The smallest uniform is 1/32768, so bounds of 0 and 0 reject
// each attempt, yet 0 is the edge of the type's range and the check made before drawing does not
// rule it out. The run therefore ends at the limit of attempts.
TEST(DrawContinuous, UnreachableBoundsEndWithTheFatalMessage) {
    struct Case {
        const char* what;
        ContinuousDistribution d;
        const char* message;
    };
    ContinuousDistribution zero_bounds = record(1, 0.5f);
    zero_bounds.upper = 0.0f;
    ContinuousDistribution crossed = record(6, 0.0f, 1.0f);
    crossed.lower = 5.0f;
    crossed.upper = 4.0f;
    ContinuousDistribution beta_outside = record(11, 0.5f, 2.0f, 1.0f);
    beta_outside.lower = 1.5f;
    beta_outside.upper = 2.5f;
    const Case cases[] = {
        {"uniform never draws 0", zero_bounds,
         "\ncontinuous distribution of type 1: no draw between its bounds 0 and 0 in 1000000 "
         "attempts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContinuousDistribution d = c.d;
        prepare_continuous(d);
        EXPECT_EQ(fatal_text(d, true), c.message);
    }
}

// Where every draw must fail the run ends at the first one, not after
// kMaxRejections: bounds that hold nothing or lie beside every value the type
// can take, and parameters that give NaN (a gamma or beta shape at or below
// about -e made every draw NaN, and the sampler's own loop endless).
TEST(DrawContinuous, ACertainFailureEndsAtTheFirstDraw) {
    struct Case {
        const char* what;
        ContinuousDistribution d;
        std::string message;
    };
    ContinuousDistribution crossed = record(6, 0.0f, 1.0f);
    crossed.lower = 5.0f;
    crossed.upper = 4.0f;
    ContinuousDistribution beta_outside = record(11, 0.5f, 2.0f, 1.0f);
    beta_outside.lower = 1.5f;
    beta_outside.upper = 2.5f;
    ContinuousDistribution lognormal_negative = record(7, 2000.0f, 1500.0f);
    lognormal_negative.lower = -5.0f;
    lognormal_negative.upper = -4.0f;
    // A record with an origin starts its message with that text, and the type number moves into
    // brackets at the end. Records without one start with a line break and the type.
    lognormal_negative.origin = "params.txt:82: the lymphoedema threshold distribution";
    ContinuousDistribution normal_far = record(6, 0.0f, 1.0f);
    // Uniforms are multiples of 1/32768, so the smallest non-zero s of the polar method is 2^-28.
    // The largest deviate is then sqrt(-2 ln s) = sqrt(56 ln 2), about 6.23, which is why 8 cannot
    // be reached from mean 0 and deviation 1.
    normal_far.lower = 8.0f;  // beyond 6.25 standard deviations: the polar method's reach
    normal_far.upper = 9.0f;
    ContinuousDistribution exponential_below = record(2, 3.0f);
    // The variate is at least the offset 1, so an upper bound of 0.5 excludes it although the
    // bounds themselves are in order. The check has to include the offset to see this.
    exponential_below.offset = 1.0f;
    exponential_below.lower = -2.0f;
    exponential_below.upper = 0.5f;
    const auto no_number = [](int type) {
        return "\ncontinuous distribution of type " + std::to_string(type) +
               ": its parameters give no number to draw\n";
    };
    const Case cases[] = {
        {"lower above upper", crossed,
         "\ncontinuous distribution of type 6: no draw can fall between its bounds 5 and 4\n"},
        {"beta branch of type 11 outside its range", beta_outside,
         "\ncontinuous distribution of type 11: no draw can fall between its bounds 1.5 and "
         "2.5\n"},
        {"a log-normal below 0, with its origin", lognormal_negative,
         "params.txt:82: the lymphoedema threshold distribution: no draw can fall between its "
         "bounds -5 and -4 (continuous distribution of type 7)\n"},
        {"a normal far beyond its mean", normal_far,
         "\ncontinuous distribution of type 6: no draw can fall between its bounds 8 and 9\n"},
        {"an exponential below its offset", exponential_below,
         "\ncontinuous distribution of type 2: no draw can fall between its bounds -2 and 0.5\n"},
        {"gamma shape -3", record(4, 1.0f, -3.0f), no_number(4)},
        {"gamma shape 0", record(4, 1.0f, 0.0f), no_number(4)},
        {"beta shape -3", record(5, 0.5f, -3.0f, 1.0f), no_number(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContinuousDistribution d = c.d;
        // Bad shapes and bounds pass preparation without a Fatal; the error appears at the first
        // draw. For this reason the call stands outside the try block.
        prepare_continuous(d);
        Random random;
        seed_random(random, 5);
        Random start = random;
        std::string message = "no Fatal";
        try {
            (void)draw_continuous(d, random);
        } catch (const Fatal& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        // At most the raw draws of one attempt were made.
        int draws = 0;
        // Steps the saved stream until it meets the state the failed draw left behind. The cap of
        // 100 ends the loop if the draw went much further, and the expectation below then fails.
        while (start.state != random.state && draws < 100) {
            raw_random(start);
            ++draws;
        }
        EXPECT_LT(draws, 100);
    }
}

// One uniform u decides the branch: below p_zero gives 0, above 1 - p_max gives the maximum, and
// anything between gives a beta draw. The two masses are returned as they are, while the beta
// branch goes on to the offset and bounds.
TEST(DrawContinuous, PointMassesTakeOneUniformAndNeitherOffsetNorBounds) {
    struct Case {
        float p_zero, p_max;
        int raw;
        int outcome;  // 0: the value 0, 1: the maximum, 2: a beta draw
    };
    const Case cases[] = {
        // 0.1 lies between 3276/32768 and 3277/32768; 0.8 between 26214 and 26215.
        {0.1f, 0.2f, 1, 0},
        {0.1f, 0.2f, 3276, 0},
        {0.1f, 0.2f, 3277, 2},
        {0.1f, 0.2f, 26214, 2},
        {0.1f, 0.2f, 26215, 1},
        {0.1f, 0.2f, 32767, 1},
        // On the grid itself both tests are strict: u = 0.125 and u = 0.75 draw a beta.
        {0.125f, 0.25f, 4095, 0},
        {0.125f, 0.25f, 4096, 2},
        {0.125f, 0.25f, 24576, 2},
        {0.125f, 0.25f, 24577, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p_zero << " " << c.p_max << " raw " << c.raw);
        ContinuousDistribution d = record(11, 1.0f, 2.0f, 4.0f);
        d.param3 = c.p_zero;
        d.param4 = c.p_max;
        // With this offset a shifted mass would come out as 0.5 or 4.5 instead of 0 or 4, and the
        // lower bound of 0.5 would reject a plain 0. The expected values thus show that both steps
        // are skipped for the masses.
        d.offset = 0.5f;
        d.lower = 0.5f;
        d.upper = 10.0f;
        prepare_continuous(d);
        Random random = stream_before(c.raw);
        Random one_step = random;
        (void)raw_random(one_step);
        const float v = draw_continuous(d, random);
        if (c.outcome == 0) {
            EXPECT_EQ(v, 0.0f);
        } else if (c.outcome == 1) {
            EXPECT_EQ(v, 4.0f);
        } else {
            // A beta draw lies between 0 and 4, so the offset moves it to 0.5 to 4.5. It also uses
            // further random numbers, so the stream must be beyond the single step.
            EXPECT_GE(v, 0.5f);
            EXPECT_LE(v, 4.5f);
            EXPECT_NE(random.state, one_step.state);
        }
        if (c.outcome != 2) {
            EXPECT_EQ(random.state, one_step.state);
        }
    }
}

TEST(NormalVariate, UsesTheFirstDeviateOfThePolarPair) {
    Random random;
    seed_random(random, 21);
    Random copy = random;
    double q1 = 0.0;
    double s = 2.0;
    // Points outside the unit circle are rejected, and so is s = 0, where log(s) / s has no value.
    // Starting s at 2 gets the loop going. q1 and q2 are drawn in separate statements to fix their
    // order.
    while (s > 1.0 || s == 0.0) {
        q1 = 2.0 * uniform01(copy) - 1.0;
        const double q2 = 2.0 * uniform01(copy) - 1.0;
        s = q1 * q1 + q2 * q2;
    }
    EXPECT_DOUBLE_EQ(normal_variate(3.0, 2.0, random),
                     3.0 + 2.0 * q1 * std::sqrt(-2.0 * std::log(s) / s));
    // Equal states show that the second deviate of the pair is dropped and not kept for a later
    // call, so the Random state is the whole memory of the sampler.
    EXPECT_EQ(random.state, copy.state);
}

// Both gammas come from the same stream, so swapping them would give another result from the same
// seed. Writing the two calls inside one expression would leave their order to the compiler.
TEST(BetaVariate, DrawsTheFirstGammaBeforeTheSecond) {
    Random random;
    seed_random(random, 17);
    Random copy = random;
    const double g1 = gamma_variate(2.0, 1.0, copy);
    const double g2 = gamma_variate(0.5, 1.0, copy);
    EXPECT_DOUBLE_EQ(beta_variate(2.0, 0.5, random), g1 / (g1 + g2));
}

TEST(GammaVariate, ScaleMultipliesTheStandardVariate) {
    // The shapes lie below, at and above 1, where the sampling method changes. The scale must not
    // influence which candidates are accepted, or the two streams would part.
    for (double shape : {0.3, 1.0, 4.0}) {
        SCOPED_TRACE(shape);
        Random a;
        seed_random(a, 31);
        Random b = a;
        const double x = gamma_variate(shape, 2.5, a);
        EXPECT_DOUBLE_EQ(x, 2.5 * gamma_variate(shape, 1.0, b));
        EXPECT_GT(x, 0.0);
    }
}

// Comparing bits is stricter than comparing floats: it tells 0 from -0 and treats equal NaN
// patterns as equal.
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// For every one of the 32,767 raw draws that can start a draw, a draw with
// the record's sampler state (Weibull memo, Cheng's constants) gives the bits
// and leaves the stream where the general path, a draw without a state,
// does: in the first pass, before the Weibull memo begins; in the second, as
// it fills; in the third, when its entries are read rather than computed.
TEST(DrawContinuous, ShortcutsGiveTheGeneralPathsBitsForEveryFirstDraw) {
    struct Case {
        int type;
        float mean, param1, lower, upper;
    };
    const Case cases[] = {
        {3, 10.0f, 2.0f, 0.0f, 40.0f},   // Weibull, shape 2 (power 0.5)
        {3, 10.0f, 2.0f, 3.0f, 12.0f},   // bounds that reject many draws
        {3, 1.0f, 0.7f, 0.0f, 1e30f},    // power above 1
        {4, 0.67f, 10.0f, 0.25f, 2.0f},  // gamma: Cheng's method
        {4, 4.0f, 1.0f, 0.0f, 10.0f},    // shape 1, the edge of the method
        {4, 1.0f, 2.5f, 0.0f, 20.0f},
        {4, 1.0f, 0.4f, 0.0f, 20.0f},  // shape below 1: no constants
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " shape " << c.param1);
        ContinuousDistribution d = record(c.type, c.mean, c.param1);
        d.lower = c.lower;
        d.upper = c.upper;
        prepare_continuous(d);
        // The state must be made after preparation, since it holds constants derived from the
        // prepared parameters. One state serves all three passes, which is how the memo comes to
        // be filled and then read.
        SamplerState state = start_sampler(d);
        EXPECT_TRUE(state.weibull.bits.empty());
        // A NaN shape marks that no Cheng constants apply, as for a Weibull record or a gamma
        // shape below 1.
        EXPECT_EQ(c.type == 4 && c.param1 >= 1.0f, !std::isnan(state.cheng.shape));
        for (int pass = 0; pass < 3; ++pass)
            for (int raw = 1; raw <= 32767; ++raw) {
                Random a = stream_before(raw);
                Random b = a;
                const float x = draw_continuous(d, state, a);
                const float y = draw_continuous(d, b);
                ASSERT_EQ(bits_of(x), bits_of(y)) << "raw draw " << raw << ", pass " << pass;
                // Where bounds reject the first variate, the draw goes on with later random
                // numbers. Equal states prove that both paths rejected the same number of
                // candidates.
                ASSERT_EQ(a.state, b.state) << "raw draw " << raw;
            }
        EXPECT_EQ(c.type == 3, !state.weibull.bits.empty());
    }
}

// A Weibull variate from the memo is the formula's; the memo of a state is
// not read for a record of other parameters.
TEST(DrawContinuous, WeibullMemoHoldsOnlyForTheParametersItWasFilledWith) {
    ContinuousDistribution d = record(3, 10.0f, 2.0f);
    prepare_continuous(d);
    SamplerState state = start_sampler(d);
    // It begins with the draw that completes kDrawsBeforeMemo.
    Random stream;
    seed_random(stream, 5);
    // Makes one draw fewer than the threshold. The default bounds reject nothing here, so draws
    // and variates are the same count.
    for (std::uint32_t i = 1; i < WeibullMemo::kDrawsBeforeMemo; ++i)
        draw_continuous(d, state, stream);
    EXPECT_TRUE(state.weibull.bits.empty());
    draw_continuous(d, state, stream);
    EXPECT_FALSE(state.weibull.bits.empty());
    // The reference formula is (-ln u)^(1/k) * scale, computed in double and rounded to float
    // once. For raw 16384, u is 0.5, the power gives 0.8326 and the scale 11.284, so the variate
    // is about 9.394.
    const auto weibull = [](const ContinuousDistribution& r, int raw) {
        return to_float(std::pow(-std::log(raw / 32768.0), wide(r.param1)) * wide(r.param2));
    };
    for (int raw : {1, 2, 346, 16384, 32767}) {
        Random random = stream_before(raw);
        EXPECT_EQ(bits_of(draw_continuous(d, state, random)), bits_of(weibull(d, raw)));
    }
    // Alters the scale while the state still has entries for the old one. Draws must follow the
    // new record; reading the memo unchecked would return half the right value.
    d.param2 = 2.0f * d.param2;
    for (int raw : {1, 346, 32767}) {
        Random random = stream_before(raw);
        EXPECT_EQ(bits_of(draw_continuous(d, state, random)), bits_of(weibull(d, raw)));
    }
}

TEST(GammaVariate, ChengVariateIsTheGammaVariateOfItsShape) {
    for (double shape : {1.0, 2.0, 4.0, 10.0, 123.25}) {
        SCOPED_TRACE(shape);
        const ChengConstants k = cheng_constants(shape);
        EXPECT_EQ(k.shape, shape);
        Random a;
        seed_random(a, 77);
        Random b = a;
        // Checks the variate at each step as well as the final state, so a difference in a single
        // accepted candidate is caught where it occurs.
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(cheng_variate(k, a), gamma_variate(shape, 1.0, b));
        EXPECT_EQ(a.state, b.state);
    }
    // Shapes below 1 and shapes that are not finite get the NaN mark. The check uses isnan because
    // NaN is not equal to itself.
    for (double shape : {0.999, 0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_TRUE(std::isnan(cheng_constants(shape).shape)) << shape;
}

}  // namespace
}  // namespace kes
