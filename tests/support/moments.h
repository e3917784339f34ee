#pragma once
// Sample moments and checks of them against theory, for the statistical
// tests of the model: bounds of five standard errors, the standard error of a
// variance taken from the sample's own fourth central moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace kes::test {

struct Moments {
    double n = 0.0;
    double mean = 0.0;
    double var = 0.0;  // unbiased sample variance
    double m4 = 0.0;   // fourth central moment
};

inline Moments moments_of(const std::vector<double>& xs) {
    Moments m;
    m.n = static_cast<double>(xs.size());
    for (double x : xs) m.mean += x;
    m.mean /= m.n;
    for (double x : xs) {
        const double d2 = (x - m.mean) * (x - m.mean);
        m.var += d2;
        m.m4 += d2 * d2;
    }
    m.var /= m.n - 1.0;
    m.m4 /= m.n;
    return m;
}

// Moments of counts given as frequencies: freq[k] observations of value k.
inline Moments moments_of_counts(const std::vector<double>& freq) {
    Moments m;
    for (std::size_t k = 0; k < freq.size(); ++k) {
        m.n += freq[k];
        m.mean += freq[k] * static_cast<double>(k);
    }
    m.mean /= m.n;
    for (std::size_t k = 0; k < freq.size(); ++k) {
        const double d = static_cast<double>(k) - m.mean;
        m.var += freq[k] * d * d;
        m.m4 += freq[k] * d * d * d * d;
    }
    m.var /= m.n - 1.0;
    m.m4 /= m.n;
    return m;
}

// Mean and variance within five standard errors of the theoretical values.
inline void expect_mean_and_variance(const Moments& m, double mean, double var) {
    EXPECT_NEAR(m.mean, mean, 5.0 * std::sqrt(var / m.n)) << "mean of " << m.n << " observations";
    EXPECT_NEAR(m.var, var, 5.0 * std::sqrt((m.m4 - m.var * m.var) / m.n))
        << "variance of " << m.n << " observations";
}

// A share of `hits` in `n` trials within five binomial standard errors of p.
inline void expect_share(double hits, double n, double p) {
    EXPECT_NEAR(hits / n, p, 5.0 * std::sqrt(p * (1.0 - p) / n)) << hits << " of " << n;
}

}  // namespace kes::test
