// The design of a lot-quality survey against hand computations (the values
// were computed apart, with the hypergeometric and binomial distributions
// and the regularized incomplete beta function of SciPy 1.10).
#include "numerics/lot_quality.h"
#include "numerics/special_functions.h"

#include <gtest/gtest.h>

#include <string>

namespace kes {
namespace {

TEST(LotQuality, DistributionFunctionsOfKnownValue) {
    struct Hyper {
        std::int64_t lot, marked, sample, d;
        double p;
    };
    const Hyper hyper[] = {
        {200, 12, 60, 2, 0.24477873640639017},
        {1000, 20, 300, 3, 0.10472675856011084},
        {77, 2, 50, 0, 0.11995898838004102},  // (27 x 26) / (77 x 76)
        {1000000, 20000, 1692, 20, 0.006774475762755019},
        {10000000, 200000, 5000000, 99800, 0.18372795420258856},  // far from any term at 1
        {77, 2, 77, 1, 0.0},                                      // a census knows the count
        {77, 2, 77, 2, 1.0},
        {50, 0, 10, 0, 1.0},
    };
    for (const Hyper& c : hyper) {
        SCOPED_TRACE(std::to_string(c.sample) + " of " + std::to_string(c.lot));
        EXPECT_NEAR(hypergeometric_cdf(c.lot, c.marked, c.sample, c.d), c.p, 1e-12 + 1e-9 * c.p);
    }
    struct Binomial {
        double trials, k, p, cdf;
    };
    const Binomial binomial[] = {
        {846, 10, 0.02, 0.049350429983361414},
        {846, 10, 0.01, 0.7686127211402107},
        {846, 10.5, 0.02, 0.0655898440244692},  // between whole numbers
        {845.5, 9.75, 0.02, 0.0426656093210523},
        {10, 3, 0.3, 0.6496107184},
        {10, -1, 0.3, 0.0},
        {10, 10, 0.3, 1.0},
        {10, 3, 0.0, 1.0},
    };
    for (const Binomial& c : binomial) {
        SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.trials));
        EXPECT_NEAR(binomial_cdf(c.trials, c.k, c.p), c.cdf, 1e-11);
    }
    EXPECT_NEAR(beta_i(0.5, 0.5, 0.3), 0.3690101195655454, 1e-12);
    EXPECT_NEAR(beta_i(2e6, 3.5, 0.999999), 0.7797768897982185, 1e-9);
}

TEST(LotQuality, CutOffsAndChancesOfPassing) {
    struct Case {
        const char* what;
        std::int64_t lot, sample;
        double design_effect;
        int threshold_ppm;
        int cutoff;
        double at_threshold, at_half;
        bool census, clustered;
    };
    const Case cases[] = {
        // WHO's design of a large unit surveyed by clusters: 1,692 children, 20
        // positives. As 846 effective children with 10 positives: 4.9 % and
        // 76.9 % (a normal approximation of the same count gives 5.1 % and 73 %).
        {"1692 by clusters", 100000, 1692, 2.0, 20000, 20, 0.049350429983361414, 0.7686127211402107,
         false, true},
        // A census of 77 children: 2 positives (ceil 1.54) are 2 %, so 1 passes.
        {"census of 77", 77, 0, 1.0, 20000, 1, 0.0, 1.0, true, false},
        {"a sample above the children", 77, 1692, 2.0, 20000, 1, 0.0, 1.0, true, false},
        // 30 children: 1 positive is 2 % already; at half of it still 1 (ceil 0.3).
        {"census of 30", 30, 0, 1.0, 20000, 0, 0.0, 0.0, true, false},
        // 50 of 77: even 0 positives pass a unit at 2 % with 12 %.
        {"50 of 77", 77, 50, 1.0, 20000, -1, 0.0, 0.0, false, false},
        {"1692 at random", 100000, 1692, 1.0, 20000, 24, 0.04556810842162978, 0.9632119327425198,
         false, false},
        {"1000 of 3000", 3000, 1000, 1.0, 20000, 13, 0.03282435233525643, 0.9113130234240543, false,
         false},
        {"300 of 400", 400, 300, 1.0, 20000, 3, 0.02600044403194242, 0.6851826270231101, false,
         false},
        {"Aedes, by clusters", 100000, 1552, 2.0, 10000, 6, 0.04899879861929878,
         0.45681491711662203, false, true},
        {"a threshold of 0", 500, 0, 1.0, 0, -1, 0.0, 0.0, true, false},
        {"no children", 0, 0, 1.0, 20000, -1, 0.0, 0.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LotDesign d = design_lot(c.lot, c.sample, c.design_effect, c.threshold_ppm);
        EXPECT_EQ(d.cutoff, c.cutoff);
        EXPECT_NEAR(d.pass_at_threshold, c.at_threshold, 1e-10);
        EXPECT_NEAR(d.pass_at_half, c.at_half, 1e-10);
        EXPECT_EQ(d.census, c.census);
        EXPECT_EQ(d.clustered, c.clustered);
    }
    // A cut-off of one's own, in the same terms: 20 of 77 children passes
    // a unit at 2 % for certain.
    const LotDesign own = assess_lot(77, 1692, 1.0, 20000, 20);
    EXPECT_EQ(own.tested, 77);
    EXPECT_EQ(own.pass_at_threshold, 1.0);
}

// A census passes exactly when the share positive is below the threshold:
// the cut-off ceil(threshold x children) - 1 of every size.
TEST(LotQuality, ACensusPassesBelowTheThresholdShare) {
    for (const int ppm : {20000, 10000, 15000, 333333}) {
        for (std::int64_t n = 0; n <= 3000; n += n < 200 ? 1 : 37) {
            SCOPED_TRACE(std::to_string(ppm) + " ppm of " + std::to_string(n));
            const long long x = static_cast<long long>(ppm) * n;
            const int below = x > 0 ? static_cast<int>((x - 1) / 1000000) : -1;
            EXPECT_EQ(design_lot(n, 0, 1.0, ppm).cutoff, below);
        }
    }
}

}  // namespace
}  // namespace kes
