#pragma once
#include "model/model.h"

namespace kes {

// The month's inoculation rate from the population's infectivity, reduced by
// the current vector-control factor while a period is in force.
void compute_inoculation(Model& model);

// Gives every person old enough (age in ticks >= 0) the worms acquired this
// month, in list order.
void acquisition_pass(Model& model);

// One person's new worms of the month. Draws: one waiting time per worm plus
// a final one; per worm sex, prepatent period, lifespan, [female] production.
void acquire_worms(Model& model, PersonId id, int age_ticks);

}  // namespace kes
