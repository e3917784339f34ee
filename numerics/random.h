#pragma once
// The one random stream of a run and the small numeric helpers built on it.
#include <cstdint>

#include "system/compiler.h"

namespace kes {

// Linear congruential generator: state <- state * 22695477 + 1 (mod 2^32);
// each raw draw is bits 16..30 of the new state.
struct Random {
    std::uint32_t state = 0;
};

// Runs `pass(random)` on a copy of `stream` that nothing but the pass can
// reach, then gives the copy back. Such a copy stays in a register through
// the pass's draws; a stream in memory, such as the run's own, is stored at
// every draw, since any call between draws might read it. A pass that
// throws leaves `stream` as it was before the pass (its run has failed).
template <class Pass>
KES_ALWAYS_INLINE void with_own_stream(Random& stream, Pass&& pass) {
    Random own = stream;
    pass(own);
    stream = own;
}

// A seed of 0 takes the calendar clock (seconds mod 32767); any other seed
// becomes the state as its 32-bit pattern.
void seed_random(Random& random, int seed);

// The stream `k` steps on in one step: k raw draws take the state s to
// multiplier * s + increment (mod 2^32), the LCG's step composed k times. A
// pass that draws for several persons at once gives each its own state.
struct RandomJump {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
};
constexpr RandomJump random_jump(unsigned k) {
    RandomJump jump;
    for (unsigned i = 0; i < k; ++i) {
        jump.multiplier *= 22695477u;
        jump.increment = jump.increment * 22695477u + 1u;
    }
    return jump;
}

// 0..32767.
inline int raw_random(Random& random) {
    random.state = random.state * 22695477u + 1u;
    return static_cast<int>((random.state >> 16) & 0x7FFFu);
}

// The raw draw behind uniform01: 1..32767 (raw draws of 0 are skipped).
inline int uniform01_step(Random& random) {
    int r = raw_random(random);
    while (r == 0) r = raw_random(random);
    return r;
}

// The uniform01 value of a step: r / 32768.
inline double uniform01_value(int r) { return static_cast<double>(r) / 32768.0; }

// A multiple of 1/32768 in (0, 1): raw draws of 0 are skipped.
inline double uniform01(Random& random) { return uniform01_value(uniform01_step(random)); }

// -log(u) of every uniform01 value u = r / 32768 (index r = 1..32767), each
// computed by std::log from the same u: bit for bit what
// -std::log(uniform01(random)) gives, without the logarithm. Written at build
// time (tools/minus_log_table.cpp) as exact constants in read-only data, so
// that no process spends its start computing it and runs on threads share it.
struct MinusLogUniformTable {
    double values[32768];
};
extern const MinusLogUniformTable kMinusLogUniform;

// -std::log(uniform01(random)), from the table.
inline double minus_log_uniform(Random& random) {
    return kMinusLogUniform.values[uniform01_step(random)];
}

// Exponential waiting time with the given rate; 1000 when rate <= 0.001f
// (no draw is made then).
inline double exp_wait(Random& random, float rate) {
    // A rate of 0.001 or less counts as zero: no event within the month.
    if (rate > 0.001f) return minus_log_uniform(random) / static_cast<double>(rate);
    return 1000.0;
}

// A lower bound of -log(u) for the uniform01 value u of raw draw r: 1 - u +
// (1 - u)^2 / 2, which lies below -log(u) by far more than the rounding of
// either; exact in double, r having 15 bits.
inline double minus_log_uniform_lower(int r) {
    const double v = 1.0 - uniform01_value(r);
    return v + 0.5 * v * v;
}

// One step of a walk through the events of a Poisson process within a period
// that ends at `end`: t = float(t + exp_wait(random, rate)), then whether t is
// still before `end`. The same draw and, while the walk goes on, the same t
// bit for bit; when it returns false t is left undefined. The last step of
// every walk, the one that passes the end, mostly needs no logarithm: every
// step from a lower bound of -log(u) to the comparison rounds monotonically,
// so a lower bound that passes the end shows that the exact wait passes it too.
inline bool next_event_before(Random& random, float rate, float& t, float end) {
    if (!(rate > 0.001f)) {
        t = static_cast<float>(static_cast<double>(t) + 1000.0);
        return t < end;
    }
    const int r = uniform01_step(random);
    const double lower = minus_log_uniform_lower(r);
    const double dt = static_cast<double>(t);
    const double dr = static_cast<double>(rate);
    if (static_cast<float>(dt + lower / dr) >= end) return false;
    t = static_cast<float>(dt + kMinusLogUniform.values[r] / dr);
    return t < end;
}

// The test of the first step of a walk (from t = 0) that needs no division:
// whether the wait of raw draw r at `rate` surely passes `end`. The wait
// passes the end when lower / rate >= end, which holds whenever lower >= end
// (1 + 2^-40) x rate as computed, that product lying above the exact end x
// rate despite its rounding. The product grows with the rate, so a wait that
// passes at some rate passes at every smaller one.
inline bool first_wait_passes(int r, double rate, float end) {
    return minus_log_uniform_lower(r) >= static_cast<double>(end) * (1.0 + 0x1p-40) * rate;
}

// next_event_before for the first step of a walk, from t = 0: the same draw,
// answer and t. Most walks end at that step (no event within the period),
// and first_wait_passes mostly decides it. Whether a draw is made at all
// (the rate above 0.001) changes from one person to the next without
// pattern, so it is not branched on: the draw is taken from a copy of the
// stream, which is kept only for such a rate.
inline bool first_event_before(Random& random, float rate, float& t, float end) {
    t = 0.0f;
    const bool draws = rate > 0.001f;
    Random drawn = random;
    const int r = uniform01_step(drawn);
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(draws);
    random.state ^= (random.state ^ drawn.state) & keep;
    const double dr = static_cast<double>(rate);
    if (!(draws & !first_wait_passes(r, dr, end))) return false;
    t = static_cast<float>(0.0 + kMinusLogUniform.values[r] / dr);
    return t < end;
}

// y1 + (x - x1)(y1 - y2) / ((x1 - x2) + 0.00001), in double, rounded once.
float interpolate(float x1, float y1, float x2, float y2, float x);

// interpolate() with the two differences of its slope already taken: rise =
// y1 - y2 and run = (x1 - x2) + 0.00001, for a caller that interpolates many
// points between the same two. The same operations, so the same bits.
inline float interpolate_on_slope(double x1, double y1, double rise, double run, double x) {
    return static_cast<float>(y1 + (x - x1) * rise / run);
}

// Smallest i with bounds[i] >= value; the array must end with a sentinel.
int find_class_int(int value, const int* bounds);

// Polynomial approximation of the gamma function (x > 0).
double gamma_function(double x);

// Uniform grid value in [1 - c, c]; draws until one falls inside.
float compliance_draw(Random& random, float c);

}  // namespace kes
