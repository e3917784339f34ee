#pragma once
// Latin hypercube sampling (McKay, Beckman and Conover, "A comparison of
// three methods for selecting values of input variables in the analysis of
// output from a computer code", Technometrics 21 (1979) 239-245): n points
// in d dimensions whose every margin has exactly one point in each of its n
// strata of equal probability.
//
// The numbers come from SplitMix64 (numerics/splitmix64.h) started at the
// given seed. Dimension by dimension in order, the strata are shuffled by
// Fisher-Yates (for k = n - 1 down to 1, swap k with below(k + 1)), then
// point i takes (stratum_i + v) / n with v = open_unit() drawn for points 0
// to n - 1 in turn. So a sample depends on the seed, n and d alone, and
// adding a dimension at the end leaves the others as they were.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kes {

// u[i][j], point i, dimension j: each in (0, 1).
std::vector<std::vector<double>> latin_hypercube(std::size_t n, std::size_t d, std::uint64_t seed);

}  // namespace kes
