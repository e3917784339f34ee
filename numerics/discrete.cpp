#include "numerics/discrete.h"

#include <cmath>
#include <cstdio>

#include "numerics/continuous.h"
#include "numerics/table.h"
#include "numerics/whole.h"
#include "numerics/widths.h"
#include "system/fatal.h"

namespace kes {

namespace {

[[noreturn]] void refuse_type(int type) {
    char text[96];
    std::snprintf(text, sizeof text, "\ndiscrete distribution %d not (yet) available\n", type);
    throw Fatal(text);
}

}  // namespace

bool discrete_type_available(int type) { return (type >= 0 && type <= 7) || type == 10; }

void prepare_discrete(DiscreteDistribution& dist) {
    const double mean = dist.mean;
    switch (dist.type) {
    case 0:
    case 1:
    case 5:
        break;
    case 2:
        // Uniform on 0 .. K with K = trunc(2 mean + 0.5).
        dist.param1 = to_float(std::trunc(2.0 * mean + 0.5) + 0.9999);
        break;
    case 3:
        dist.param2 = to_float(mean / wide(dist.param1));
        break;
    case 4:
        dist.param1 = to_float(std::log(1.0 - 1.0 / (mean + 1.0)));
        break;
    case 6:
        if (dist.param1 < 0.0001f) {
            dist.param1 = 0.0001f;
        }
        break;
    case 7:
        // Adding one half turns the truncation of the draw into rounding.
        dist.mean = to_float(mean + 0.5);
        break;
    case 10:
        cumulate_table(dist.cum_probs, dist.n_rows);
        break;
    default:
        refuse_type(dist.type);
    }
}

int draw_discrete(const DiscreteDistribution& dist, Random& random) {
    const double mean = dist.mean;
    switch (dist.type) {
    case 0:
        return whole_count(mean + 0.5);
    case 1:
        return whole_count(uniform01(random) + mean);
    case 2:
        return whole_count(uniform01(random) * wide(dist.param1));
    case 3:
        return binomial_variate(whole_count(dist.param1), dist.param2, random);
    case 4:
        // A mean so large that 1 - 1/(mean + 1) rounds to 1 leaves no
        // geometric parameter: the count is beyond counting.
        if (!(dist.param1 < 0.0f)) return kMaxCount;
        return whole_count(std::log(uniform01(random)) / wide(dist.param1));
    case 5:
        return poisson_variate(mean, random);
    case 6: {
        const double k = dist.param1;
        return poisson_variate(gamma_variate(k, mean / k, random), random);
    }
    case 7: {
        // A smear count cannot be negative.
        const int count = whole_count(normal_variate(mean, dist.param1, random));
        return count < 0 ? 0 : count;
    }
    case 10: {
        const int row = draw_table_row(dist.cum_probs, dist.n_rows, random);
        return row < 0 ? 0 : dist.values[static_cast<std::size_t>(row)];
    }
    default:
        refuse_type(dist.type);
    }
}

int poisson_variate(double lambda, Random& random) {
    // A mean beyond every count: no draw could give less than the largest.
    if (lambda >= kMaxCount) return kMaxCount;
    int k = 0;
    if (lambda >= 20.0) {
        k = whole_count(normal_variate(lambda, std::sqrt(lambda), random) + 0.5);
    } else {
        // Multiplication method: k + 1 uniform draws.
        const double limit = std::exp(-lambda);
        double p = 1.0;
        while (p >= limit) {
            p = p * uniform01(random);
            if (p >= limit) {
                ++k;
            }
        }
    }
    return k < 0 ? 0 : k;
}

int binomial_variate(int n, double p, Random& random) {
    const double q = 1.0 - p;
    const double v = n * p * q;
    int k = 0;
    if (v >= 4.0) {
        // Normal approximation, drawn again until the count lies in 0 .. n.
        const double sd = std::sqrt(v);
        const double centre = n * p + 0.5;
        double t = 0.0;
        do {
            t = std::trunc(normal_variate(0.0, 1.0, random) * sd + centre);
        } while (t < 0.0 || t > n);
        k = static_cast<int>(t);
    } else if (n < 10) {
        for (int i = 0; i < n; ++i) {
            if (uniform01(random) <= p) {
                ++k;
            }
        }
    } else if (p <= 0.5) {
        // Inversion from below: k rises while the distribution function
        // stays under u.
        const double u = uniform01(random);
        const double r = p / q;
        double f = std::pow(q, n);
        double big_f = f;
        while (big_f < u && k < n) {
            ++k;
            f = f * (n - k + 1) * r / k;
            big_f = big_f + f;
        }
    } else {
        // Inversion from above, with u' = 1 - u.
        const double u = 1.0 - uniform01(random);
        const double r = q / p;
        double f = std::pow(p, n);
        double big_f = 1.0 - f;
        k = n;
        while (big_f >= u && k > 0) {
            f = f * k * r / (n - k + 1);
            big_f = big_f - f;
            --k;
        }
    }
    return k < 0 ? 0 : k;
}

}  // namespace kes
