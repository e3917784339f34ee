// Samplers and distribution types against theory: fixed seeds, large samples,
// bounds of five standard errors. Each test names its source of truth.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "numerics/continuous.h"
#include "numerics/discrete.h"
#include "numerics/random.h"
#include "support/moments.h"

namespace kes {
namespace {

constexpr int kDraws = 200000;

using test::Moments;
using test::moments_of;

std::vector<double> sample(unsigned seed, const std::function<double(Random&)>& draw) {
    Random random;
    seed_random(random, static_cast<int>(seed));
    std::vector<double> xs(kDraws);
    for (double& x : xs) x = draw(random);
    return xs;
}

void expect_moments(const std::vector<double>& xs, double mean, double var) {
    const Moments m = moments_of(xs);
    EXPECT_NEAR(m.mean, mean, 5.0 * std::sqrt(var / m.n)) << "mean";
    EXPECT_NEAR(m.var, var, 5.0 * std::sqrt((m.m4 - m.var * m.var) / m.n)) << "variance";
}

// Every count's frequency within five standard errors of its probability,
// the counts not listed pooled into one cell.
void expect_pmf(const std::vector<double>& xs, int k_max, const std::function<double(int)>& pmf) {
    std::vector<double> seen(static_cast<std::size_t>(k_max) + 2, 0.0);
    for (double x : xs) {
        const int k = static_cast<int>(x);
        ASSERT_GE(k, 0);
        ++seen[static_cast<std::size_t>(k <= k_max ? k : k_max + 1)];
    }
    const double n = static_cast<double>(xs.size());
    double rest = 1.0;
    for (int k = 0; k <= k_max + 1; ++k) {
        double p = 0.0;
        if (k <= k_max) {
            p = pmf(k);
            rest -= p;
        } else {
            p = std::fmax(rest, 0.0);
        }
        SCOPED_TRACE(k);
        EXPECT_NEAR(seen[static_cast<std::size_t>(k)] / n, p,
                    5.0 * std::sqrt(p * (1.0 - p) / n) + 1e-4);
    }
}

double binomial_pmf(int n, double p, int k) {
    return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                    k * std::log(p) + (n - k) * std::log1p(-p));
}

double poisson_pmf(double lambda, int k) {
    return std::exp(-lambda + k * std::log(lambda) - std::lgamma(k + 1.0));
}

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

ContinuousDistribution prepared(int type, float mean, float param1 = 0.0f, float param2 = 0.0f,
                                float offset = 0.0f) {
    ContinuousDistribution d;
    d.type = type;
    d.mean = mean;
    d.param1 = param1;
    d.param2 = param2;
    d.offset = offset;
    d.lower = -1e30f;
    d.upper = 1e30f;
    prepare_continuous(d);
    return d;
}

std::vector<double> continuous_sample(unsigned seed, const ContinuousDistribution& d) {
    return sample(seed, [&](Random& r) { return draw_continuous(d, r); });
}

std::vector<double> discrete_sample(unsigned seed, DiscreteDistribution d) {
    return sample(seed, [&](Random& r) {
        DiscreteDistribution fresh = d;  // prepared before every draw, as at a survey
        prepare_discrete(fresh);
        return static_cast<double>(draw_discrete(fresh, r));
    });
}

// Gamma(a, b): mean a b, variance a b^2.
TEST(GammaVariateStat, ShapeBelowOne) {
    for (double a : {0.1, 0.4, 0.9}) {
        SCOPED_TRACE(a);
        expect_moments(sample(101, [&](Random& r) { return gamma_variate(a, 2.0, r); }), 2.0 * a,
                       4.0 * a);
    }
}

// Gamma(a, b): mean a b, variance a b^2.
TEST(GammaVariateStat, ShapeOneAndAbove) {
    for (double a : {1.0, 3.7, 25.0}) {
        SCOPED_TRACE(a);
        expect_moments(sample(102, [&](Random& r) { return gamma_variate(a, 0.5, r); }), 0.5 * a,
                       0.25 * a);
    }
}

// Beta(a, b): mean a/(a+b), variance ab/((a+b)^2 (a+b+1)).
TEST(BetaVariateStat, MeanAndVariance) {
    const double shapes[][2] = {{2.0, 3.0}, {0.5, 0.5}, {0.3, 4.0}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s[0] << ", " << s[1]);
        const double a = s[0];
        const double b = s[1];
        expect_moments(sample(103, [&](Random& r) { return beta_variate(a, b, r); }), a / (a + b),
                       a * b / ((a + b) * (a + b) * (a + b + 1.0)));
    }
}

// Normal(mu, sigma): mean mu, variance sigma^2, P(|z| < 1) = erf(1/sqrt 2).
TEST(NormalVariateStat, MomentsAndCentralMass) {
    const std::vector<double> xs =
        sample(104, [](Random& r) { return normal_variate(2.0, 3.0, r); });
    expect_moments(xs, 2.0, 9.0);
    double inside = 0.0;
    for (double x : xs) inside += std::fabs(x - 2.0) < 3.0 ? 1.0 : 0.0;
    const double p = std::erf(1.0 / std::sqrt(2.0));
    EXPECT_NEAR(inside / kDraws, p, 5.0 * std::sqrt(p * (1.0 - p) / kDraws));
}

// Poisson(lambda) probabilities exp(-lambda) lambda^k / k!.
TEST(PoissonVariateStat, MultiplicationMethodBelowTwenty) {
    for (double lambda : {0.7, 3.5, 19.99}) {
        SCOPED_TRACE(lambda);
        expect_pmf(sample(105, [&](Random& r) { return poisson_variate(lambda, r); }),
                   static_cast<int>(2.0 * lambda + 6.0),
                   [&](int k) { return poisson_pmf(lambda, k); });
    }
}

// Normal approximation rounded to integers: mean lambda, variance lambda + 1/12.
TEST(PoissonVariateStat, NormalApproximationFromTwenty) {
    for (double lambda : {20.0, 60.0}) {
        SCOPED_TRACE(lambda);
        expect_moments(sample(106, [&](Random& r) { return poisson_variate(lambda, r); }), lambda,
                       lambda + 1.0 / 12.0);
    }
}

// Binomial(n, p) probabilities C(n, k) p^k (1-p)^(n-k); the exact branches.
TEST(BinomialVariateStat, ExactBranches) {
    struct Case {
        const char* what;
        int n;
        double p;
    };
    const Case cases[] = {
        {"direct simulation", 9, 0.5},     {"direct simulation, small p", 4, 0.15},
        {"inversion from below", 20, 0.1}, {"inversion from below, p = 0.5", 12, 0.5},
        {"inversion from above", 20, 0.9}, {"inversion from above, large n", 200, 0.99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_pmf(sample(107, [&](Random& r) { return binomial_variate(c.n, c.p, r); }), c.n,
                   [&](int k) { return binomial_pmf(c.n, c.p, k); });
    }
}

// Normal approximation rounded to integers: mean np, variance np(1-p) + 1/12.
TEST(BinomialVariateStat, NormalApproximationBranch) {
    expect_moments(sample(108, [](Random& r) { return binomial_variate(1000, 0.3, r); }), 300.0,
                   210.0 + 1.0 / 12.0);
}

// Type 1: P(3) = 0.3, P(2) = 0.7 for mean 2.3.
TEST(DiscreteStat, RandomRounding) {
    DiscreteDistribution d;
    d.type = 1;
    d.mean = 2.3f;
    expect_pmf(discrete_sample(201, d), 3,
               [](int k) { return k == 3 ? 0.3 : (k == 2 ? 0.7 : 0.0); });
}

// Type 2: 0 .. 3 for mean 1.4, each 1/3.9999 and 0.9999/3.9999 for 3.
TEST(DiscreteStat, Uniform) {
    DiscreteDistribution d;
    d.type = 2;
    d.mean = 1.4f;
    expect_pmf(discrete_sample(202, d), 3,
               [](int k) { return k < 3 ? 1.0 / 3.9999 : 0.9999 / 3.9999; });
}

// Type 3: Binomial(10, mean / 10).
TEST(DiscreteStat, Binomial) {
    DiscreteDistribution d;
    d.type = 3;
    d.mean = 2.0f;
    d.param1 = 10.0f;
    expect_pmf(discrete_sample(203, d), 10, [](int k) { return binomial_pmf(10, 0.2, k); });
}

// Type 4: geometric, P(k) = (1/(m+1)) (m/(m+1))^k.
TEST(DiscreteStat, Geometric) {
    for (float m : {1.0f, 4.0f}) {
        SCOPED_TRACE(m);
        DiscreteDistribution d;
        d.type = 4;
        d.mean = m;
        const double q = m / (m + 1.0);
        expect_pmf(discrete_sample(204, d), 30, [&](int k) { return (1.0 - q) * std::pow(q, k); });
    }
}

// Type 5: Poisson(mean).
TEST(DiscreteStat, Poisson) {
    DiscreteDistribution d;
    d.type = 5;
    d.mean = 4.0f;
    expect_pmf(discrete_sample(205, d), 15, [](int k) { return poisson_pmf(4.0, k); });
}

// Type 6: negative binomial, P(k) = G(k+r)/(k! G(r)) (r/(r+m))^r (m/(r+m))^k.
TEST(DiscreteStat, NegativeBinomial) {
    const double cases[][2] = {{3.0, 0.5}, {10.0, 2.0}};
    for (const auto& c : cases) {
        const double m = c[0];
        const double r = c[1];
        SCOPED_TRACE(testing::Message() << "mean " << m << " k " << r);
        DiscreteDistribution d;
        d.type = 6;
        d.mean = static_cast<float>(m);
        d.param1 = static_cast<float>(r);
        expect_pmf(discrete_sample(206, d), 40, [&](int k) {
            return std::exp(std::lgamma(k + r) - std::lgamma(k + 1.0) - std::lgamma(r) +
                            r * std::log(r / (r + m)) + k * std::log(m / (r + m)));
        });
    }
}

// Type 7: trunc of Normal(mean + 0.5, sd), negatives counted as 0:
// P(k) = Phi(k + 1 - mean - 0.5) - Phi(k - mean - 0.5) for k >= 1.
TEST(DiscreteStat, NormalCounts) {
    DiscreteDistribution d;
    d.type = 7;
    d.mean = 1.0f;
    d.param1 = 2.0f;
    const double mu = 1.5;
    const double sd = 2.0;
    expect_pmf(discrete_sample(207, d), 12, [&](int k) {
        if (k == 0) return normal_cdf((1.0 - mu) / sd);
        return normal_cdf((k + 1.0 - mu) / sd) - normal_cdf((k - mu) / sd);
    });
}

// Type 10: the tabulated probabilities, the last row taking the remainder.
TEST(DiscreteStat, Table) {
    DiscreteDistribution d;
    d.type = 10;
    d.n_rows = 3;
    d.values = {0, 2, 3};
    d.cum_probs = {0.2f, 0.3f, 0.9f};
    prepare_discrete(d);
    const std::vector<double> xs =
        sample(208, [&](Random& r) { return static_cast<double>(draw_discrete(d, r)); });
    expect_pmf(xs, 3, [](int k) { return k == 0 ? 0.2 : (k == 2 ? 0.3 : (k == 3 ? 0.5 : 0.0)); });
}

// Uniform on (0, 2 mean]: mean m, variance (2m)^2 / 12.
TEST(ContinuousStat, Uniform) {
    expect_moments(continuous_sample(301, prepared(1, 2.0f)), 2.0, 16.0 / 12.0);
}

// Offset 1 + exponential of mean 2: mean 3, variance 4.
TEST(ContinuousStat, ExponentialWithOffset) {
    expect_moments(continuous_sample(302, prepared(2, 3.0f, 0.0f, 0.0f, 1.0f)), 3.0, 4.0);
}

// Weibull with mean m and shape k: variance m^2 (G(1 + 2/k) / G(1 + 1/k)^2 - 1).
TEST(ContinuousStat, Weibull) {
    for (float k : {0.7f, 2.0f}) {
        SCOPED_TRACE(k);
        const double g1 = std::tgamma(1.0 + 1.0 / k);
        const double g2 = std::tgamma(1.0 + 2.0 / k);
        expect_moments(continuous_sample(303, prepared(3, 3.0f, k)), 3.0,
                       9.0 * (g2 / (g1 * g1) - 1.0));
    }
}

// Gamma with mean m and shape a: variance m^2 / a.
TEST(ContinuousStat, Gamma) {
    expect_moments(continuous_sample(304, prepared(4, 6.0f, 3.0f)), 6.0, 12.0);
    expect_moments(continuous_sample(305, prepared(4, 2.0f, 0.5f)), 2.0, 8.0);
}

// M Beta(a, b), b = a (M - m) / m: mean m, variance M^2 ab/((a+b)^2 (a+b+1)).
TEST(ContinuousStat, ScaledBeta) {
    // a = 2, M = 4, m = 1: b = 6, variance 16 * 12 / (64 * 9) = 1/3.
    expect_moments(continuous_sample(306, prepared(5, 1.0f, 2.0f, 4.0f)), 1.0, 1.0 / 3.0);
}

// Normal(mean, sd).
TEST(ContinuousStat, Normal) {
    expect_moments(continuous_sample(307, prepared(6, 1.0f, 2.0f)), 1.0, 4.0);
}

// Lognormal parameterised by its own mean and standard deviation.
TEST(ContinuousStat, Lognormal) {
    expect_moments(continuous_sample(308, prepared(7, 2.0f, 1.0f)), 2.0, 1.0);
    expect_moments(continuous_sample(309, prepared(7, 0.5f, 0.2f)), 0.5, 0.04);
}

// Exponential of mean 1 truncated to [a, b]:
// mean ((1 + a) e^-a - (1 + b) e^-b) / (e^-a - e^-b).
TEST(ContinuousStat, TruncationRedrawsOutsideTheBounds) {
    ContinuousDistribution d = prepared(2, 1.0f);
    d.lower = 0.5f;
    d.upper = 2.0f;
    const std::vector<double> xs = continuous_sample(310, d);
    for (double x : xs) {
        ASSERT_GE(x, 0.5);
        ASSERT_LE(x, 2.0);
    }
    const double a = 0.5;
    const double b = 2.0;
    const double mass = std::exp(-a) - std::exp(-b);
    const double mean = ((1.0 + a) * std::exp(-a) - (1.0 + b) * std::exp(-b)) / mass;
    const double second =
        ((a * a + 2.0 * a + 2.0) * std::exp(-a) - (b * b + 2.0 * b + 2.0) * std::exp(-b)) / mass;
    expect_moments(xs, mean, second - mean * mean);
}

// Type 11: P(0) = param3, P(M) = param4, otherwise M Beta with mean m:
// overall mean param4 M + (1 - param3 - param4) m.
TEST(ContinuousStat, BetaWithPointMasses) {
    ContinuousDistribution d;
    d.type = 11;
    d.mean = 1.0f;
    d.param1 = 2.0f;
    d.param2 = 4.0f;
    d.param3 = 0.1f;
    d.param4 = 0.2f;
    d.upper = 4.0f;
    prepare_continuous(d);
    const std::vector<double> xs = continuous_sample(311, d);
    double zeros = 0.0;
    double maxima = 0.0;
    for (double x : xs) {
        zeros += x == 0.0 ? 1.0 : 0.0;
        maxima += x == 4.0 ? 1.0 : 0.0;
    }
    const double n = static_cast<double>(xs.size());
    EXPECT_NEAR(zeros / n, 0.1, 5.0 * std::sqrt(0.09 / n));
    EXPECT_NEAR(maxima / n, 0.2, 5.0 * std::sqrt(0.16 / n));
    // Mixture moments: E = 0.2*4 + 0.7*1 = 1.5; E[X^2] = 0.2*16 + 0.7*(1/3 + 1) = 4.1333.
    const double second = 0.2 * 16.0 + 0.7 * (1.0 / 3.0 + 1.0);
    expect_moments(xs, 1.5, second - 1.5 * 1.5);
}

// Uniform on the grid values of [0.001, 0.999]: mean 0.5, variance 0.998^2 / 12.
TEST(ComplianceDrawStat, UniformOverItsInterval) {
    expect_moments(sample(401, [](Random& r) { return compliance_draw(r, 0.999f); }), 0.5,
                   0.998 * 0.998 / 12.0);
}

}  // namespace
}  // namespace kes
