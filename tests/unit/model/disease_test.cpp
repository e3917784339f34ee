/*
 * Adds one month of damage to a person with accumulate_disease, then lets disease_state compare
 * the totals with that person's thresholds. The order matters, because the state is judged on the
 * damage already added.
 */
#include "model/disease.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// A month's damage from 4 mature worms at immune effect 0.5, on a person who
// carries damage 1 (lymphoedema) and 2 (hydrocele) from before.
TEST(ChronicDisease, DamageBySexAndImmunityAndTheStrictThreshold) {
    struct Case {
        const char* what;
        bool female;
        int worm_immunity_on;
        float threshold;  // both diseases
        float lymphoedema_damage, hydrocele_damage;
        bool lymphoedema, hydrocele;
    };
    // Four worms at effect 0.5 add 2 to lymphoedema damage, 1 + 2 = 3, but nothing with immunity
    // off. Hydrocele damage grows only in men and ignores the immunity switch: 2 + 4 = 6. Damage
    // equal to the threshold is not yet disease, as the "at" cases show.
    const Case cases[] = {
        {"man, immunity on, below both", false, 1, 2.9f, 3.0f, 6.0f, true, true},
        {"man, immunity on, at lymphoedema", false, 1, 3.0f, 3.0f, 6.0f, false, true},
        {"man, immunity off, below both", false, 0, 0.9f, 1.0f, 6.0f, true, true},
        {"man, immunity off, at hydrocele", false, 0, 6.0f, 1.0f, 6.0f, false, false},
        {"woman, immunity on, below both", true, 1, 1.9f, 3.0f, 2.0f, true, true},
        {"woman, immunity on, at hydrocele", true, 1, 2.0f, 3.0f, 2.0f, true, false},
        {"woman, immunity off, below both", true, 0, 0.9f, 1.0f, 2.0f, true, true},
        {"woman, immunity off, above both", true, 0, 2.5f, 1.0f, 2.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Person p;
        // The sex must be set before the damage is added, since it decides whether hydrocele
        // damage grows.
        p.set_flags(c.female ? kFemale : 0);
        p.lymphoedema_damage = 1.0f;
        p.hydrocele_damage = 2.0f;
        PersonDetails d;
        d.lymphoedema_threshold = d.hydrocele_threshold = c.threshold;
        accumulate_disease(p, 4, 0.5f, c.worm_immunity_on);
        const DiseaseState state = disease_state(p, d);
        EXPECT_EQ(p.lymphoedema_damage, c.lymphoedema_damage);
        EXPECT_EQ(p.hydrocele_damage, c.hydrocele_damage);
        EXPECT_EQ(state.has_lymphoedema, c.lymphoedema);
        EXPECT_EQ(state.has_hydrocele, c.hydrocele);
    }
}

}  // namespace
}  // namespace kes
