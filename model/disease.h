#pragma once
#include "model/population.h"

namespace kes {

struct DiseaseState {
    bool has_lymphoedema = false;
    bool has_hydrocele = false;
};

// Adds the month's damage from the person's mature worms and tells whether
// each damage now exceeds its threshold. Lymphoedema damage grows with the
// worm load weighted by the immune effect, only while worm immunity is
// modelled; hydrocele damage with the worm load, in men only.
DiseaseState accumulate_disease(Person& person, int mature_worms, float worm_immune_effect,
                                int worm_immunity_on);

}  // namespace kes
