/*
 * Adds the month's worms to a person's damage totals, then compares each total with its threshold;
 * damage exactly equal to the threshold is not yet disease.
 */
#include "model/disease.h"

#include "numerics/widths.h"

namespace kes {

DiseaseState accumulate_disease(Person& p, int mature_worms, float worm_immune_effect,
                                int worm_immunity_on) {
    if (worm_immunity_on) add_to(p.lymphoedema_damage, mature_worms * wide(worm_immune_effect));
    if (!p.female()) add_to(p.hydrocele_damage, mature_worms);
    return DiseaseState{p.lymphoedema_damage > p.lymphoedema_threshold,
                        p.hydrocele_damage > p.hydrocele_threshold};
}

}  // namespace kes
