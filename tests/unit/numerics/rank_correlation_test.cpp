#include "numerics/rank_correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/splitmix64.h"

namespace kes {
namespace {

TEST(RankCorrelation, RanksShareTies) {
    EXPECT_EQ(ranks({3, 1, 4, 1, 5}), (std::vector<double>{3, 1.5, 4, 1.5, 5}));
}

// By hand (NumPy: the residuals of the ranks regressed on the other inputs'
// ranks, their correlation, Student's t with N - 2 - p degrees of freedom).
TEST(RankCorrelation, PrccAgreesWithTheComputationByHand) {
    const std::vector<std::vector<double>> x = {
        {1, 2, 3, 4, 5, 6, 7, 8}, {8, 6, 7, 5, 3, 4, 1, 2}, {3, 1, 4, 2, 8, 7, 5, 6}};
    const struct {
        std::vector<double> y;
        double r[3], p[3];
    } cases[] = {
        {{2, 1, 4, 3, 6, 5, 8, 7},
         {0.3536100898536996, -0.3491282676376714, 0.542564588434042},
         {0.49169258494785945, 0.4975853163472813, 0.26601220422598926}},
        // ties in the output
        {{5, 5, 3, 9, 9, 2, 7, 1},
         {-0.7555581048313099, -0.756904267463546, 0.0824695712013987},
         {0.08232483365189133, 0.0814603665593565, 0.8765760904659538}},
    };
    for (const auto& c : cases) {
        const std::vector<PartialCorrelation> got = prcc(x, c.y);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(got[j].defined);
            EXPECT_NEAR(got[j].r, c.r[j], 1e-12) << j;
            EXPECT_NEAR(got[j].p_value, c.p[j], 1e-10) << j;
        }
    }
    // An output without variation has no PRCC.
    EXPECT_FALSE(prcc(x, {1, 1, 1, 1, 1, 1, 1, 1})[0].defined);
}

// A strong parameter planted among weak ones and noise ranks first, and
// only it and the weaker real one are significant (fixed seed; the bounds
// are far from the values found).
TEST(RankCorrelation, APlantedStrongParameterRanksFirst) {
    SplitMix64 random{2008};
    const std::size_t n = 300, k = 5;
    std::vector<std::vector<double>> x(k, std::vector<double>(n));
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j) x[j][i] = random.open_unit();
        // Monotone, not linear: exp of the strong one, a weak linear one.
        y[i] = std::exp(4 * x[2][i]) + 3 * x[4][i] + 2 * random.open_unit();
    }
    const std::vector<PartialCorrelation> got = prcc(x, y);
    for (std::size_t j = 0; j < k; ++j) {
        if (j != 2) {
            EXPECT_GT(std::fabs(got[2].r), std::fabs(got[j].r) + 0.3) << j;
        }
    }
    EXPECT_GT(got[2].r, 0.9);
    EXPECT_LT(got[2].p_value, 1e-50);
    EXPECT_LT(got[4].p_value, 1e-3);
    for (const std::size_t j : {0u, 1u, 3u}) EXPECT_GT(got[j].p_value, 1e-3) << j;
}

}  // namespace
}  // namespace kes
