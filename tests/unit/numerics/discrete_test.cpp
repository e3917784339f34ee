/*
 * Checks how discrete distribution records are prepared and how counts are drawn from them. As
 * with the continuous types, prepare_discrete rewrites the record in place and must run before
 * draw_discrete. The variate tests below it skip the record and call the Poisson and binomial
 * samplers directly, identifying the method in use by the number of uniforms it takes. That number
 * matters as much as the count, because it decides which random numbers the next draw sees.
 */
#include "numerics/discrete.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "numerics/continuous.h"
#include "numerics/whole.h"
#include "system/fatal.h"

namespace kes {
namespace {

// The number of uniform01 calls that lead from `before` to `after`, or -1.
int uniforms_between(Random before, const Random& after) {
    // Works on its own copy of the start, so the caller's stream does not move. The states are
    // compared before stepping, so equal streams give 0. The limit stops the search when the
    // second state is not reached; the resulting -1 matches no expected count.
    for (int n = 0; n <= 10000; ++n) {
        if (before.state == after.state) {
            return n;
        }
        (void)uniform01(before);
    }
    return -1;
}

DiscreteDistribution record(int type, float mean, float param1 = 0.0f) {
    DiscreteDistribution d;
    d.type = type;
    d.mean = mean;
    d.param1 = param1;
    return d;
}

TEST(DiscreteTypes, AvailableSet) {
    for (int type = -2; type <= 12; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(discrete_type_available(type), (type >= 0 && type <= 7) || type == 10);
    }
}

TEST(PrepareDiscrete, RefusesUnavailableTypes) {
    for (int type : {8, 9, 11, -1}) {
        SCOPED_TRACE(type);
        DiscreteDistribution d = record(type, 1.0f);
        try {
            prepare_discrete(d);
            // Reached when preparation returns normally, which would otherwise let the test pass
            // without checking anything.
            ADD_FAILURE() << "no Fatal";
        } catch (const Fatal& e) {
            EXPECT_EQ(std::string(e.what()),
                      "\ndiscrete distribution " + std::to_string(type) + " not (yet) available\n");
        }
    }
}

// Uniform rounds twice the mean to K and stores K + 0.9999: a mean of 1.4 gives 2.8, K = 3 and
// 3.9999, so a uniform times that, cut to a whole number, is 0 to 3. Binomial stores p = 2 / 10.
// Geometric with mean 1 stores ln 0.5. The half added to a normal mean turns later truncation into
// rounding.
TEST(PrepareDiscrete, DerivedFieldsByType) {
    struct Case {
        const char* what;
        DiscreteDistribution d;
        float mean, param1, param2;
    };
    DiscreteDistribution binomial = record(3, 2.0f, 10.0f);
    const Case cases[] = {
        {"uniform: K = 3", record(2, 1.4f), 1.4f, 3.9999f, 0.0f},
        {"uniform: K = 0", record(2, 0.2f), 0.2f, 0.9999f, 0.0f},
        {"binomial", binomial, 2.0f, 10.0f, 0.2f},
        {"geometric", record(4, 1.0f), 1.0f, static_cast<float>(std::log(0.5)), 0.0f},
        {"negative binomial raises k", record(6, 3.0f, 0.0f), 3.0f, 0.0001f, 0.0f},
        {"negative binomial keeps k", record(6, 3.0f, 0.5f), 3.0f, 0.5f, 0.0f},
        {"normal adds one half", record(7, 2.0f, 1.0f), 2.5f, 1.0f, 0.0f},
        {"Poisson unchanged", record(5, 4.0f), 4.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscreteDistribution d = c.d;
        prepare_discrete(d);
        EXPECT_FLOAT_EQ(d.mean, c.mean);
        EXPECT_FLOAT_EQ(d.param1, c.param1);
        EXPECT_FLOAT_EQ(d.param2, c.param2);
    }
}

TEST(DrawDiscrete, FixedTypesRoundTheMean) {
    struct Case {
        int type;
        float mean;
        int count;
    };
    // Halves round up, so 2.5 gives 3 while 2.49 gives 2. Types 0 and 1 both return the rounded
    // mean.
    const Case cases[] = {{0, 2.5f, 3}, {0, 2.49f, 2}, {0, 0.0f, 0}, {1, 2.0f, 2}, {1, 0.0f, 0}};
    Random random;
    seed_random(random, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mean " << c.mean);
        DiscreteDistribution d = record(c.type, c.mean);
        prepare_discrete(d);
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(draw_discrete(d, random), c.count);
        }
    }
}

TEST(DrawDiscrete, UniformCountsStayWithinZeroToK) {
    DiscreteDistribution d = record(2, 1.4f);
    prepare_discrete(d);
    Random random;
    seed_random(random, 9);
    int seen[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4000; ++i) {
        const int k = draw_discrete(d, random);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 3);
        ++seen[k];
    }
    // About 1000 of the 4000 draws fall on each count. A zero here would mean that one end of the
    // range, most likely K, had become unreachable.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(seen[k], 0);
    }
}

TEST(DrawDiscrete, NormalCountsBelowZeroBecomeZero) {
    DiscreteDistribution d = record(7, -5.0f, 1.0f);
    Random random;
    seed_random(random, 10);
    for (int i = 0; i < 1000; ++i) {
        // Preparation adds 0.5 to a normal mean, so it is applied to a fresh copy. Repeating it on
        // the same record would push the mean from -5 up to 495 over the 1000 rounds.
        DiscreteDistribution prepared = d;
        prepare_discrete(prepared);
        ASSERT_EQ(draw_discrete(prepared, random), 0);
    }
}

// Means beyond every whole number give the largest count, never a negative
// one (a conversion beyond the range of int is undefined behaviour).
TEST(DrawDiscrete, EnormousMeansGiveTheLargestCount) {
    for (const float mean : {1e15f, 1e30f, static_cast<float>(INFINITY)}) {
        // Type 3 is left out because its count is also limited by its number of trials; it is
        // checked separately below. Types 6 and 7 get a param1 of 1 as their k and spread.
        for (const int type : {0, 1, 2, 4, 5, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " mean " << mean);
            DiscreteDistribution d = record(type, mean, type == 6 || type == 7 ? 1.0f : 0.0f);
            prepare_discrete(d);
            Random random;
            seed_random(random, 3);
            EXPECT_EQ(draw_discrete(d, random), kMaxCount);
        }
    }
    // Binomial: as many trials as an int holds, at most.
    DiscreteDistribution d = record(3, 1e15f, 4e15f);
    prepare_discrete(d);
    Random random;
    seed_random(random, 3);
    const int k = draw_discrete(d, random);
    EXPECT_GT(k, 0);
    EXPECT_LE(k, kMaxCount);
}

TEST(DrawDiscrete, TableReturnsTheValueOfTheFirstRowReachingU) {
    DiscreteDistribution d = record(10, 0.0f);
    d.n_rows = 3;
    d.values = {4, 7, 9};
    d.cum_probs = {0.2f, 0.3f, 0.7f};
    prepare_discrete(d);
    EXPECT_FLOAT_EQ(d.cum_probs[1], 0.5f);
    EXPECT_EQ(d.cum_probs[2], 1.0f);
    Random random;
    seed_random(random, 12);
    for (int i = 0; i < 1000; ++i) {
        Random copy = random;
        // The uniform is narrowed to float before the comparison, matching the precision of the
        // cumulative probabilities. For example, 0.4 is above 0.2 and at most 0.5, so it selects
        // the value 7.
        const float u = static_cast<float>(uniform01(copy));
        const int expected = u <= 0.2f ? 4 : (u <= d.cum_probs[1] ? 7 : 9);
        ASSERT_EQ(draw_discrete(d, random), expected);
    }
}

// Uniforms are multiplied until the product falls below exp(-mean), which is 1 for mean 0. The
// first uniform already does so, giving count 0 at the cost of one draw.
TEST(PoissonVariate, ZeroMeanTakesOneDrawAndGivesZero) {
    Random random;
    seed_random(random, 13);
    const Random before = random;
    EXPECT_EQ(poisson_variate(0.0, random), 0);
    EXPECT_EQ(uniforms_between(before, random), 1);
}

TEST(PoissonVariate, MultiplicationBelowTwentyTakesKPlusOneDraws) {
    Random random;
    seed_random(random, 14);
    for (int i = 0; i < 200; ++i) {
        const Random before = random;
        // 19.99 lies just under the switch to the normal method. The count is the number of
        // factors before the product drops too low, and the factor that ends it is the extra draw.
        const int k = poisson_variate(19.99, random);
        ASSERT_EQ(uniforms_between(before, random), k + 1);
    }
}

TEST(PoissonVariate, TwentyAndAboveRoundANormalDraw) {
    Random random;
    seed_random(random, 15);
    for (int i = 0; i < 200; ++i) {
        Random copy = random;
        // Adding 0.5 before the cut rounds to the nearest count. The equal states show that no
        // uniform is used beyond those of the normal draw.
        const int expected = static_cast<int>(normal_variate(20.0, std::sqrt(20.0), copy) + 0.5);
        ASSERT_EQ(poisson_variate(20.0, random), expected);
        ASSERT_EQ(random.state, copy.state);
    }
}

TEST(BinomialVariate, EachBranchTakesItsNumberOfDraws) {
    struct Case {
        const char* what;
        int n;
        double p;
        int draws;  // -1: an even number (pairs of the polar method)
    };
    // The cases steer n and p into different methods. Direct simulation spends one uniform per
    // trial, and inversion needs one in total from either end. The normal case has mean 5 and
    // deviation about 2.18, so a deviate 2.5 deviations low would be negative; the range check
    // below matters most there.
    const Case cases[] = {
        {"direct simulation", 9, 0.5, 9},
        {"inversion from below", 20, 0.1, 1},
        {"inversion from above", 20, 0.9, 1},
        {"normal approximation", 100, 0.05, -1},
    };
    Random random;
    seed_random(random, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 100; ++i) {
            const Random before = random;
            const int k = binomial_variate(c.n, c.p, random);
            ASSERT_GE(k, 0);
            ASSERT_LE(k, c.n);
            const int used = uniforms_between(before, random);
            if (c.draws < 0) {
                ASSERT_GT(used, 0);
                ASSERT_EQ(used % 2, 0);
            } else {
                ASSERT_EQ(used, c.draws);
            }
        }
    }
}

// Probabilities of 0 and 1 and a trial count of 0 must give exact results, with no stray count
// from rounding. p = 1 is tried with 20 and with 5 trials because the method depends on n.
TEST(BinomialVariate, CertainOutcomes) {
    Random random;
    seed_random(random, 18);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(binomial_variate(20, 0.0, random), 0);
        ASSERT_EQ(binomial_variate(20, 1.0, random), 20);
        ASSERT_EQ(binomial_variate(5, 1.0, random), 5);
        ASSERT_EQ(binomial_variate(0, 0.3, random), 0);
    }
}

}  // namespace
}  // namespace kes
