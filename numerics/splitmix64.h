#pragma once
// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number
// generators", OOPSLA 2014): a 64-bit state advanced by the golden-ratio
// increment, each output the state mixed. Small, fast, with no bias that
// matters for seeds and for the strata of a Latin hypercube, and the same
// numbers everywhere: its arithmetic is that of 64-bit unsigned integers.
#include <cstdint>

namespace kes {

constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ull;

// The output of state z.
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

__extension__ typedef unsigned __int128 SplitMixProduct;

struct SplitMix64 {
    std::uint64_t state = 0;

    std::uint64_t next() {
        state += kSplitMixIncrement;
        return splitmix64_mix(state);
    }
    // A double in (0, 1): the top 53 bits and a half, times 2^-53.
    double open_unit() {
        return (static_cast<double>(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    // A whole number in 0 .. n - 1, n > 0, unbiased (Lemire, "Fast random
    // integer generation in an interval", ACM TOMACS 29 (2019)): the high
    // half of the 128-bit product, the low halves below 2^64 mod n drawn
    // again.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t threshold = (0 - n) % n;
        for (;;) {
            const SplitMixProduct m = static_cast<SplitMixProduct>(next()) * n;
            if (static_cast<std::uint64_t>(m) >= threshold)
                return static_cast<std::uint64_t>(m >> 64);
        }
    }
};

}  // namespace kes
