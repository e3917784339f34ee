#include "model/disease.h"

namespace kes {

DiseaseState accumulate_disease(Person& p, int mature_worms, float worm_immune_effect,
                                int worm_immunity_on) {
    if (worm_immunity_on)
        p.lymphoedema_damage =
            static_cast<float>(static_cast<double>(p.lymphoedema_damage) +
                               mature_worms * static_cast<double>(worm_immune_effect));
    if (!p.female())
        p.hydrocele_damage =
            static_cast<float>(static_cast<double>(p.hydrocele_damage) + mature_worms);
    return DiseaseState{p.lymphoedema_damage > p.lymphoedema_threshold,
                        p.hydrocele_damage > p.hydrocele_threshold};
}

}  // namespace kes
