#pragma once
#include "model/population.h"
#include "numerics/widths.h"

namespace kes {

struct DiseaseState {
    bool has_lymphoedema = false;
    bool has_hydrocele = false;
};

// Adds the month's damage from the person's mature worms. Lymphoedema damage
// grows with the worm load weighted by the immune effect, only while worm
// immunity is modelled; hydrocele damage with the worm load, in men only.
inline void accumulate_disease(Person& p, int mature_worms, float worm_immune_effect,
                               int worm_immunity_on) {
    if (worm_immunity_on) add_to(p.lymphoedema_damage, mature_worms * wide(worm_immune_effect));
    if (!p.female()) add_to(p.hydrocele_damage, mature_worms);
}

// Whether each damage exceeds its threshold (the thresholds are in the
// person's details).
inline DiseaseState disease_state(const Person& p, const PersonDetails& d) {
    return DiseaseState{p.lymphoedema_damage > d.lymphoedema_threshold,
                        p.hydrocele_damage > d.hydrocele_threshold};
}

}  // namespace kes
