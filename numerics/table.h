#pragma once
// The empirical table shared by the continuous and discrete table types:
// rows with a probability each, cumulated once, drawn by one uniform.
#include <vector>

#include "numerics/random.h"
#include "numerics/widths.h"

namespace kes {

// Cumulates the row probabilities in place; the probability given for the
// last row is ignored: that row takes whatever the others leave.
inline void cumulate_table(std::vector<float>& cum_probs, int n_rows) {
    for (int i = 1; i <= n_rows - 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        cum_probs[k] = to_float(wide(cum_probs[k - 1]) + cum_probs[k]);
    }
    if (n_rows >= 1) cum_probs[static_cast<std::size_t>(n_rows - 1)] = 1.0f;
}

// Draws one uniform (rounded to float) and returns the index of the first
// row whose cumulative probability reaches it, or -1 for a table with no
// rows. The last row holds 1, so the search ends there at the latest.
inline int draw_table_row(const std::vector<float>& cum_probs, int n_rows, Random& random) {
    const float u = to_float(uniform01(random));
    if (n_rows < 1) return -1;
    int i = 0;
    while (i < n_rows - 1 && u > cum_probs[static_cast<std::size_t>(i)]) ++i;
    return i;
}

}  // namespace kes
