/*
 * Tries the largest uniform draw on each populated age class, both for the age within it and for
 * the death draw, and keeps the maximum.
 */
#include "numerics/life_table.h"

namespace kes {

DeathDrawReach largest_death_draw(std::span<const int> lt_age, std::span<const float> cum_death,
                                  std::span<const int> persons, bool births) {
    DeathDrawReach reach;
    const double u = largest_uniform01();
    if (births) reach.largest = u;  // a newborn's draw is not conditioned
    // Class i needs lt_age[i + 1] as its upper end, so the last age starts no class.
    for (std::size_t i = 0; i < persons.size() && i + 1 < lt_age.size(); ++i) {
        if (persons[i] <= 0) continue;
        const float age = age_in_class(lt_age[i], lt_age[i + 1], u);
        // Ages up to 0.00001 years draw unconditioned.
        const double draw =
            age > 0.00001f ? survivor_draw(died_before(lt_age, cum_death, i + 1, age), u) : u;
        // Strict, so a tie stays with newborns or the earlier class.
        if (draw > reach.largest) {
            reach.largest = draw;
            reach.life_class = static_cast<int>(i) + 1;
        }
    }
    return reach;
}

}  // namespace kes
