#include "sampling/latin_hypercube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kes {
namespace {

// Every margin has exactly one point in each of its n strata, for every n
// and seed tried; the dimensions are nearly uncorrelated, and within its
// stratum a point is uniform (fixed seeds; bounds far from the values).
TEST(LatinHypercube, EveryMarginIsStratified) {
    for (const std::size_t n : {1u, 2u, 7u, 100u, 1000u}) {
        for (const std::uint64_t seed : {1u, 42u, 20260104u}) {
            const std::size_t d = 5;
            const std::vector<std::vector<double>> u = latin_hypercube(n, d, seed);
            ASSERT_EQ(u.size(), n);
            for (std::size_t j = 0; j < d; ++j) {
                std::vector<int> hits(n, 0);
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_GT(u[i][j], 0.0);
                    ASSERT_LT(u[i][j], 1.0);
                    ++hits[static_cast<std::size_t>(u[i][j] * static_cast<double>(n))];
                }
                for (std::size_t k = 0; k < n; ++k)
                    EXPECT_EQ(hits[k], 1) << "n " << n << ", dimension " << j << ", stratum " << k;
            }
        }
    }
}

TEST(LatinHypercube, DimensionsAreIndependentAndPointsUniformInTheirStrata) {
    const std::size_t n = 2000, d = 4;
    const std::vector<std::vector<double>> u = latin_hypercube(n, d, 7);
    // Correlations of the margins: sd about 1/sqrt(n) = 0.022.
    for (std::size_t a = 0; a < d; ++a) {
        for (std::size_t b = a + 1; b < d; ++b) {
            double sab = 0, sa = 0, sb = 0;
            for (std::size_t i = 0; i < n; ++i) {
                sab += (u[i][a] - 0.5) * (u[i][b] - 0.5);
                sa += (u[i][a] - 0.5) * (u[i][a] - 0.5);
                sb += (u[i][b] - 0.5) * (u[i][b] - 0.5);
            }
            EXPECT_LT(std::fabs(sab / std::sqrt(sa * sb)), 0.1) << a << " " << b;
        }
    }
    // The position within the stratum, n u - floor(n u): uniform, mean 1/2
    // (sd 0.0065 for 2000 points), a tenth in each tenth.
    std::vector<int> tenths(10, 0);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = u[i][0] * static_cast<double>(n);
        const double v = x - std::floor(x);
        sum += v;
        ++tenths[static_cast<std::size_t>(v * 10)];
    }
    EXPECT_NEAR(sum / static_cast<double>(n), 0.5, 0.03);
    for (const int t : tenths) EXPECT_NEAR(t, 200, 60);
    // The same seed, the same sample; another seed, another.
    EXPECT_EQ(latin_hypercube(50, 3, 9), latin_hypercube(50, 3, 9));
    EXPECT_NE(latin_hypercube(50, 3, 9), latin_hypercube(50, 3, 10));
    // A dimension added at the end leaves the others as they were.
    const auto three = latin_hypercube(50, 3, 9), four = latin_hypercube(50, 4, 9);
    for (std::size_t i = 0; i < 50; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(three[i][j], four[i][j]);
}

}  // namespace
}  // namespace kes
