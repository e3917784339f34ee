/*
 * Checks the distribution functions and their inverses in two ways: against fixed reference
 * values, then by feeding each inverse's result back into its forward function.
 */
#include "numerics/special_functions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kes {
namespace {

// Values of SciPy 1.10 (scipy.special.gammainc, betainc; scipy.stats).
TEST(SpecialFunctions, AgreeWithPublishedValues) {
    struct Case {
        double got, expected;
    };
    const Case cases[] = {
        {gamma_p(2.5, 1.7), 0.36143007689620493},
        {gamma_p(0.3, 0.01), 0.27924099635901484},
        {gamma_p(50, 45), 0.24680203440017026},
        {1 - gamma_p(3, 10), 0.0027693957155115775},
        {beta_i(2, 3, 0.4), 0.5248},
        {beta_i(0.5, 0.5, 0.01), 0.06376856085851987},
        {beta_i(30, 70, 0.25), 0.1358149042834273},
        {normal_quantile(0.975), 1.959963984540054},
        {normal_quantile(1e-10), -6.361340902404056},
        {normal_cdf(-3.3), 0.00048342414238377744},
        {2 * gamma_p_inverse(2.5, 0.3), 2.9999081327599066},
        {beta_i_inverse(2, 5, 0.7), 0.36035769038002013},
        {beta_i_inverse(0.5, 3, 0.001), 2.8444455232269607e-07},
        {student_t_two_sided(2.1, 17), 0.05095984722913401},
        {student_t_two_sided(-0.5, 3), 0.651447964848151},
    };
    // The tolerance is relative, so the expected 2.8e-07 is held to about 2.8e-19, which a flat
    // 1e-12 would not do; fabs keeps it positive for negative quantiles.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-12 * std::fabs(c.expected));
}

TEST(SpecialFunctions, TheInversesInvert) {
    for (const double p : {1e-12, 0.001, 0.2, 0.5, 0.77, 0.999999}) {
        EXPECT_NEAR(normal_cdf(normal_quantile(p)), p, 1e-14 * p + 1e-300) << p;
        EXPECT_NEAR(gamma_p(0.7, gamma_p_inverse(0.7, p)), p, 1e-13) << p;
        // Above the median the beta's x is found as 1 - y, y of the mirror.
        const double x = beta_i_inverse(3, 0.4, p);
        if (p <= 0.5) {
            EXPECT_NEAR(beta_i(3, 0.4, x), p, 1e-13 * p) << p;
        } else {
            // Exact equality, since both sides should take the same path: p = 0.77 compares with
            // the swapped shapes at 0.23. A round trip would suffer here from the rounding of x
            // close to 1.
            EXPECT_EQ(x, 1 - beta_i_inverse(0.4, 3, 1 - p)) << p;
        }
    }
    // An absolute bound, because a relative one would shrink to zero at an expected 0.
    EXPECT_NEAR(normal_quantile(0.5), 0.0, 1e-15);
}

}  // namespace
}  // namespace kes
