/*
 * Computes partial rank correlations by way of a matrix inverse. prcc passes each input and then
 * the output through ranks, so the output is the last row and column, index k, of the correlation
 * matrix. invert replaces that matrix by its inverse, from which each coefficient and its p-value
 * are read. An exit before that last step returns one entry per input, all still marked undefined.
 */
#include "numerics/rank_correlation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numerics/special_functions.h"

namespace kes {

std::vector<double> ranks(const std::vector<double>& x) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Values must not be NaN, since the comparison would then not be the strict weak ordering the
    // sort needs.
    std::stable_sort(order.begin(), order.end(),
                     [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> r(x.size());
    // Each pass handles one run of equal values, order[i] to order[j - 1]. For x = {3, 1, 3} the 1
    // gets rank 1 and both 3s get (2 + 3) / 2 = 2.5.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && x[order[j]] == x[order[i]]) ++j;
        // Ranks i + 1 .. j, shared.
        const double mean = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        for (std::size_t m = i; m < j; ++m) r[order[m]] = mean;
        i = j;
    }
    return r;
}

namespace {

// Inverts the symmetric matrix a (n x n) in place by Gauss-Jordan
// elimination with partial pivoting; false when it is singular.
bool invert(std::vector<std::vector<double>>& a) {
    const std::size_t n = a.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // The bound is absolute, which suits the unit diagonal prcc supplies. On false, a is left
        // partly eliminated.
        if (std::fabs(a[pivot][c]) < 1e-12) return false;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        // Copied because the loop overwrites a[c][c] at k = c; the same holds for f below.
        const double d = a[c][c];
        for (std::size_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    a = std::move(inv);
    return true;
}

}  // namespace

std::vector<PartialCorrelation> prcc(const std::vector<std::vector<double>>& inputs,
                                     const std::vector<double>& y) {
    const std::size_t k = inputs.size();
    const std::size_t n = y.size();
    std::vector<PartialCorrelation> out(k);
    // Degrees of freedom N - 2 - (k - 1).
    if (k == 0 || n < k + 2) return out;
    std::vector<std::vector<double>> centred;
    // Every input needs exactly as many values as y, because the sums below index all of them up
    // to n.
    for (const std::vector<double>& x : inputs) centred.push_back(ranks(x));
    centred.push_back(ranks(y));
    for (std::vector<double>& v : centred) {
        double mean = 0.0;
        for (const double x : v) mean += x;
        mean /= static_cast<double>(n);
        for (double& x : v) x -= mean;
    }
    std::vector<std::vector<double>> c(k + 1, std::vector<double>(k + 1, 0.0));
    for (std::size_t a = 0; a <= k; ++a)
        for (std::size_t b = a; b <= k; ++b) {
            double s = 0.0;
            for (std::size_t i = 0; i < n; ++i) s += centred[a][i] * centred[b][i];
            c[a][b] = c[b][a] = s;
        }
    // A variable whose values all tie has only zeros after centring; leaving here avoids dividing
    // by its zero sd.
    for (std::size_t a = 0; a <= k; ++a)
        if (!(c[a][a] > 0.0)) return out;
    std::vector<double> sd(k + 1);
    for (std::size_t a = 0; a <= k; ++a) sd[a] = std::sqrt(c[a][a]);
    for (std::size_t a = 0; a <= k; ++a)
        for (std::size_t b = 0; b <= k; ++b) c[a][b] /= sd[a] * sd[b];
    if (!invert(c)) return out;
    const double dof = static_cast<double>(n) - 2.0 - static_cast<double>(k - 1);
    for (std::size_t j = 0; j < k; ++j) {
        // Rounding can push the quotient just past 1 in size, which would make 1 - r * r negative
        // below.
        const double r = std::clamp(-c[j][k] / std::sqrt(c[j][j] * c[k][k]), -1.0, 1.0);
        PartialCorrelation& p = out[j];
        p.defined = true;
        p.r = r;
        // A coefficient of exactly 1 or -1 would divide by zero, so it gets 0 directly. With n =
        // 10, k = 2 and r = 0.6, dof is 7 and t is about 1.98.
        p.p_value = std::fabs(r) >= 1.0
                        ? 0.0
                        : student_t_two_sided(r * std::sqrt(dof / (1.0 - r * r)), dof);
    }
    return out;
}

}  // namespace kes
