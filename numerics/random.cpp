#include "numerics/random.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "numerics/widths.h"

namespace kes {

void seed_random(Random& random, int seed) {
    if (seed == 0) {
        // The modulus is 32767, not 32768: the clock seed lies in 0..32766.
        seed = static_cast<int>(std::time(nullptr) % 32767);
    }
    // Any other seed, negative ones included, is taken as its bit pattern.
    random.state = static_cast<std::uint32_t>(seed);
}

float interpolate(float x1, float y1, float x2, float y2, float x) {
    const double dx1 = x1;
    const double dy1 = y1;
    const double dx2 = x2;
    const double dy2 = y2;
    const double dx = x;
    // The small constant is always added, so equal abscissae give a finite
    // (steep) slope rather than a division by zero.
    return interpolate_on_slope(dx1, dy1, dy1 - dy2, (dx1 - dx2) + 0.00001, dx);
}

int find_class_int(int value, const int* bounds) {
    int i = 0;
    while (bounds[i] < value) {
        ++i;
    }
    return i;
}

double gamma_function(double x) {
    constexpr double b1 = -0.5748646;
    constexpr double b2 = 0.9512363;
    constexpr double b3 = -0.6998588;
    constexpr double b4 = 0.4245549;
    constexpr double b5 = -0.1010678;

    // From 172 on the function exceeds every double: the product below would
    // only reach infinity, after as many steps as x is large.
    if (x >= 172.0) return std::numeric_limits<double>::infinity();
    const double whole = std::trunc(x);
    const double f = x - whole;
    const double f2 = f * f;
    const double f3 = f2 * f;
    const double f4 = f3 * f;
    const double f5 = f4 * f;
    // Gamma(1 + f) for 0 <= f < 1, summed term by term in rising powers.
    double g = 1.0 + b1 * f + b2 * f2 + b3 * f3 + b4 * f4 + b5 * f5;
    if (whole == 0.0) {
        g = g / f;  // Gamma(f) = Gamma(1 + f) / f
    }
    // Gamma(n + f) = (n - 1 + f) ... (1 + f) Gamma(1 + f)
    // Below 2 the product is empty (this also keeps NaN and negative x from
    // the conversion to an integer).
    const long n = whole >= 2.0 ? static_cast<long>(whole) : 0;
    for (long i = 1; i <= n - 1; ++i) {
        g = (static_cast<double>(i) + f) * g;
    }
    return g;
}

float compliance_draw(Random& random, float c) {
    const float lo = to_float(1.0 - wide(c));
    for (;;) {
        const float u = to_float(uniform01(random));
        if (lo <= u && u <= c) {
            return u;
        }
    }
}

}  // namespace kes
