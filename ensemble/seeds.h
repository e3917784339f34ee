#pragma once
// The seeds of an ensemble's draws: draw i of every scenario runs with the
// same seed s_i, so that scenarios are compared on common random numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kes {

// s_i from the base seed S: one SplitMix64 step of S + (i + 1) times the
// golden-ratio increment, its two halves xor-ed and cut to 31 bits, 0 taken as
// 1. Positive, so that it never takes the clock and never looks like an
// option on a command line.
std::int32_t ensemble_seed(std::int64_t base, std::size_t draw);

// A seeds file: one seed a line as --seed takes it (a non-zero integer from
// -2147483648 to 4294967295, kept as its 32-bit pattern), blanks around it
// allowed, no seed twice (4294967295 and -1 are one seed). Throws Fatal
// naming the file and line of the first fault.
std::vector<std::int32_t> read_seeds_file(const std::string& path);

// The seeds of `draws` draws: the first `draws` of the file when one is given
// (refused when it has fewer), else the SplitMix64 seeds of `base`.
// `draws` 0 with a file takes all its seeds.
std::vector<std::int32_t> ensemble_seeds(std::size_t draws, std::int64_t base,
                                         const std::string& seeds_file);

}  // namespace kes
