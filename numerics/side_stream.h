#pragma once
// Random streams beside the run's one stream, for the programme's surveys
// (antigen tests, transmission assessment surveys): their draws never touch
// the run's own stream, so a run gives the same crude output file with and
// without them. Each survey has a stream of its own, keyed by the run's seed,
// the kind of survey and its calendar month, so that adding one survey moves
// no draw of another. The generator is SplitMix64, integer arithmetic only:
// the same draws on every compiler and platform.
#include <cstdint>

#include "numerics/splitmix64.h"

namespace kes {

// The kinds of survey that own a stream (part of the key: never renumber).
enum class SideStreamKind : std::uint32_t {
    antigen = 1,        // the antigen tests of one month
    tas_given = 2,      // a TAS on a date of the run-control file
    tas_programme = 3,  // a TAS held by the stopping rule
    pretas = 4,         // the sample of a pre-TAS of the stopping rule
};

struct SideStream {
    std::uint64_t state = 0;
};

// The stream of one survey: state = mix(mix(seed) ^ (kind << 32 | month)),
// the seed and the month (calendar year x 12 + month - 1, January 0) taken
// as their 32-bit patterns.
constexpr SideStream side_stream(std::int32_t seed, SideStreamKind kind, std::int32_t month) {
    const std::uint64_t key = splitmix64_mix(std::uint64_t{static_cast<std::uint32_t>(seed)});
    const std::uint64_t which = (std::uint64_t{static_cast<std::uint32_t>(kind)} << 32) |
                                std::uint64_t{static_cast<std::uint32_t>(month)};
    return SideStream{splitmix64_mix(key ^ which)};
}

// The next 64 random bits: state += 0x9E3779B97F4A7C15, then mix(state).
constexpr std::uint64_t side_next(SideStream& stream) {
    stream.state += 0x9E3779B97F4A7C15ull;
    return splitmix64_mix(stream.state);
}

// A uniform draw in [0, 1): the top 53 bits of the next output times 2^-53,
// exact in a double.
constexpr double side_uniform(SideStream& stream) {
    return static_cast<double>(side_next(stream) >> 11) * 0x1.0p-53;
}

}  // namespace kes
