#pragma once
// The one random stream of a run and the small numeric helpers built on it.
#include <cstdint>

namespace kes {

// Linear congruential generator: state <- state * 22695477 + 1 (mod 2^32);
// each raw draw is bits 16..30 of the new state.
struct Random {
    std::uint32_t state = 0;
};

// A seed of 0 takes the calendar clock (seconds mod 32767); any other seed
// becomes the state as its 32-bit pattern.
void seed_random(Random& random, int seed);

// 0..32767.
int raw_random(Random& random);

// A multiple of 1/32768 in (0, 1): raw draws of 0 are skipped.
double uniform01(Random& random);

// Exponential waiting time with the given rate; 1000 when rate <= 0.001f
// (no draw is made then).
double exp_wait(Random& random, float rate);

// y1 + (x - x1)(y1 - y2) / ((x1 - x2) + 0.00001), in double, rounded once.
float interpolate(float x1, float y1, float x2, float y2, float x);

// Smallest i with bounds[i] >= value; the array must end with a sentinel.
int find_class_int(int value, const int* bounds);

// Polynomial approximation of the gamma function (x > 0).
double gamma_function(double x);

// Uniform grid value in [1 - c, c]; draws until one falls inside.
float compliance_draw(Random& random, float c);

}  // namespace kes
