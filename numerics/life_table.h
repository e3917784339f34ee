#pragma once
// The draws of the life table: a person's age within a class at set-up, and
// the uniform draw of an age at death conditioned on the age reached. The
// reader of the parameter file uses the same arithmetic to find the largest
// cumulative death probability that any draw can ask for, so that a table
// that ends below 1 is taken exactly when no draw can pass its end.
#include <cstddef>
#include <span>

#include "numerics/random.h"
#include "numerics/widths.h"

namespace kes {

// The largest uniform01 value, 32767/32768.
inline double largest_uniform01() { return uniform01_value(32767); }

// An age spread uniformly over the class from `lower` to `upper` years by the
// uniform draw u (set-up's initial population).
inline float age_in_class(int lower, int upper, double u) {
    return interpolate(0.0f, static_cast<float>(lower), 1.0f, static_cast<float>(upper),
                       static_cast<float>(u));
}

// The probability of having died before `age`, which lies in the class that
// ends at lt_age[c] (1 <= c < lt_age.size()).
inline float died_before(std::span<const int> lt_age, std::span<const float> cum_death,
                         std::size_t c, float age) {
    return interpolate(static_cast<float>(lt_age[c - 1]), cum_death[c - 1],
                       static_cast<float>(lt_age[c]), cum_death[c], age);
}

// The uniform draw u conditioned on survival to an age at which the
// probability of having died is f: f + (1 - f) u.
inline double survivor_draw(float f, double u) { return wide(f) + (1.0 - wide(f)) * u; }

// What the draws of the ages at death can ask of a life table.
struct DeathDrawReach {
    double largest = 0.0;  // the largest draw; 0 when no draw is made
    int life_class = 0;    // the class (from 1) of the initial persons who make it; 0: newborns
};

// The largest draw of an age at death that set-up makes for the initial
// persons of the classes that hold any (`persons[i]` > 0 for class i), and
// births make when `births` may happen. The draw grows with the age reached
// and with the uniform draws, so the largest is that of the oldest age each
// class gives, with the largest uniform01 value.
DeathDrawReach largest_death_draw(std::span<const int> lt_age, std::span<const float> cum_death,
                                  std::span<const int> persons, bool births);

}  // namespace kes
