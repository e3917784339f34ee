#pragma once
#include "model/model.h"

namespace kes {

// The month's inoculation rate from the population's infectivity, reduced by
// the current vector-control factor while a period is in force.
void compute_inoculation(Model& model);

// Gives every person old enough (age in ticks >= 0) the worms acquired this
// month, in list order.
void acquisition_pass(Model& model);

// Largest rate, in worms per person per year, at which worms are acquired:
// far above any infection (tens a year), low enough that a month's arrivals
// stay countable. A rate beyond it ends the run with a message.
constexpr double kMaxWormRate = 1e6;

// One person's new worms of the month. Draws: one waiting time per worm plus
// a final one; per worm sex, prepatent period, lifespan, [female] production.
// Throws Fatal when the person's worm rate is above kMaxWormRate.
void acquire_worms(Model& model, PersonId id, int age_ticks);

}  // namespace kes
