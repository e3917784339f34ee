#include "numerics/special_functions.h"

#include <math.h>  // lgamma_r: std::lgamma writes the global signgam, a race between threads

#include <cmath>
#include <limits>

namespace kes {

namespace {

constexpr double kEpsilon = 1e-15;
constexpr double kTiny = 1e-300;
constexpr int kMaxTerms = 1000000;

double log_gamma(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

// Bisects an increasing function f on [low, high] for f(x) = p, to the last
// double between the two: the midpoint of the final interval.
template <class F>
double bisect(F&& f, double p, double low, double high) {
    for (int i = 0; i < 2000; ++i) {
        const double mid = low + (high - low) / 2;
        if (mid <= low || mid >= high) break;
        if (f(mid) < p)
            low = mid;
        else
            high = mid;
    }
    return low + (high - low) / 2;
}

// The series of P(a, x), for x < a + 1.
double gamma_series(double a, double x) {
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < kMaxTerms; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
    }
    return sum * std::exp(-x + a * std::log(x) - log_gamma(a));
}

// The continued fraction of Q(a, x) = 1 - P(a, x), for x >= a + 1.
double gamma_fraction(double a, double x) {
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int n = 1; n < kMaxTerms; ++n) {
        const double an = -n * (n - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kEpsilon) break;
    }
    return std::exp(-x + a * std::log(x) - log_gamma(a)) * h;
}

// The continued fraction of the incomplete beta function.
double beta_fraction(double a, double b, double x) {
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m < kMaxTerms; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kEpsilon) break;
    }
    return h;
}

}  // namespace

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double normal_quantile(double p) {
    if (!(p > 0.0)) return -std::numeric_limits<double>::infinity();
    if (!(p < 1.0)) return std::numeric_limits<double>::infinity();
    // The lower half by its own tail, so that tiny p keep their precision.
    if (p > 0.5) return -normal_quantile(1.0 - p);
    return bisect([](double z) { return normal_cdf(z); }, p, -40.0, 0.0);
}

double gamma_p(double a, double x) {
    if (!(x > 0.0)) return 0.0;
    if (x < a + 1.0) return gamma_series(a, x);
    return 1.0 - gamma_fraction(a, x);
}

double gamma_p_inverse(double a, double p) {
    if (!(p > 0.0)) return 0.0;
    if (!(p < 1.0)) return std::numeric_limits<double>::infinity();
    double high = a + 1.0;
    while (gamma_p(a, high) < p) high *= 2.0;
    return bisect([a](double x) { return gamma_p(a, x); }, p, 0.0, high);
}

double beta_i(double a, double b, double x) {
    if (!(x > 0.0)) return 0.0;
    if (!(x < 1.0)) return 1.0;
    const double front = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) +
                                  b * std::log1p(-x));
    // The fraction converges fast below the mean; above it, by symmetry.
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

double beta_i_inverse(double a, double b, double p) {
    if (!(p > 0.0)) return 0.0;
    if (!(p < 1.0)) return 1.0;
    // The upper half as 1 - y of the mirrored function, whose y near 0 the
    // doubles hold more finely than they hold x near 1.
    if (p > 0.5) return 1.0 - beta_i_inverse(b, a, 1.0 - p);
    return bisect([a, b](double x) { return beta_i(a, b, x); }, p, 0.0, 1.0);
}

double student_t_two_sided(double t, double dof) {
    if (!std::isfinite(t)) return 0.0;
    return beta_i(dof / 2.0, 0.5, dof / (dof + t * t));
}

}  // namespace kes
