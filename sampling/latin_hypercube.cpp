/*
 * Fills the sample column by column from one random stream, so changing the order of the loops or
 * draws changes the result for a given seed.
 */
#include "sampling/latin_hypercube.h"

#include <cmath>
#include <numeric>
#include <utility>

#include "numerics/splitmix64.h"

namespace kes {

std::vector<std::vector<double>> latin_hypercube(std::size_t n, std::size_t d, std::uint64_t seed) {
    std::vector<std::vector<double>> u(n, std::vector<double>(d, 0.0));
    SplitMix64 random{seed};
    std::vector<std::size_t> strata(n);
    for (std::size_t j = 0; j < d; ++j) {
        std::iota(strata.begin(), strata.end(), std::size_t{0});
        for (std::size_t k = n; k-- > 1;) std::swap(strata[k], strata[random.below(k + 1)]);
        for (std::size_t i = 0; i < n; ++i) {
            // With n = 4, stratum 2 and a draw of 0.5 give (2 + 0.5) / 4 = 0.625.
            const double x =
                (static_cast<double>(strata[i]) + random.open_unit()) / static_cast<double>(n);
            // The sum rounds to n where n is large and v next to 1.
            u[i][j] = x < 1.0 ? x : std::nextafter(1.0, 0.0);
        }
    }
    return u;
}

}  // namespace kes
