#pragma once
// The month of the model. reference_month is the month written once, each
// step a pass of its own in the model's order, plainly: what a month is.
// run_month is the month as runs make it, the same work in fewer passes over
// the persons; it, and any faster way of making a month, must give the same
// state, draws and output bytes as the reference (the tests hold every
// shipped scenario to it).
#include "model/model.h"

namespace kes {

// One month at model.clock.month and .now, in this order:
//  1. what falls in the month: examination, survey record, vector control,
//     round (set_month_flags), and the programme's antigen tests, pre-TAS
//     and TAS (set_programme_flags);
//  2. the host update (reference_host_update);
//  3. the month's inoculation rate from the infectivity of step 2
//     (compute_inoculation);
//  4. the month's births (add_newborns), then the worms every person
//     acquires (reference_acquisition), the newborns included;
//  5. the programme's counts, TAS and stopping rule, from the month's
//     examinations (close_programme_month);
//  6. in an examination month, the survey tables closed and written
//     (close_examination);
//  7. in a round month, the round, on the persons and worms as births and
//     acquisition left them (treatment_round).
void reference_month(Model& model);

// Step 2, person by person in list order: the dead removed (nothing else is
// done for them); then for each living person its dead worms removed and
// the mature ones counted, the mf decayed and the month's production added
// (reduced by the worm immune effect of the level before this month), worm
// immunity, the women's immunities to the pools of their life-table class,
// chronic damage, the person's share of the population's infectivity, the
// examination (and what the programme's surveys see), and a woman's share of
// the birth rate. At the end, the month's infectivity and birth rate.
void reference_host_update(Model& model);

// Step 4's acquisition: for every person born by now, in list order, this
// month's rates of larvae and worms (the warm-up rate in the first
// kWarmupMonths months; after them the inoculation rate, larval immunity
// blocking a share of the larvae and growing by them), added to the survey's
// force-of-infection tables for a person examined this month, and the worms
// that arrive at exponential waits within the month. Draws, per person: one
// wait per worm and a final one (none at a rate of 0.001 or less); per worm,
// as add_new_worm.
void reference_acquisition(Model& model);

// The month as runs make it: reference_month's work, draws and results.
// `hosts_updated`: the month's host update was done by the month before.
// Returns whether this month's pass did the next month's host update too
// (never when `on_its_own`: the month then ends with its own work only).
bool run_month(Model& model, bool hosts_updated, bool on_its_own = false);

}  // namespace kes
