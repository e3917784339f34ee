#pragma once
#include <cstddef>

#include "model/model.h"

namespace kes {

// Life-table class of a completed age: smallest j with lt_age[j + 1] > age.
int lt_class_of(const Parameters& params, int age_years);

// Adds a woman's immunity level to the pool of life-table class j, which
// grows by 100 entries when full.
void append_to_pool(ImmunityPool& pool, int j, float value);

// Ages in ticks from 0 up to below this lie within the tables that a host
// update reads by age: exposure by tick of age and fertility by year.
std::size_t age_ticks_limit(const Model& model);

// Ends the run for a person whose age lies beyond those tables.
[[noreturn]] void beyond_life_table(int age_ticks);

// The monthly pass over all persons in list order: removal of the dead, worm
// death and maturity, mf decay then production, worm immunity, chronic
// disease, the population's infectivity and birth rate, the immunity pools,
// and in examination months the examination of each person. No draws of its
// own (the examination draws smear counts).
void update_hosts(Model& model);

// This month's worm acquisition and next month's host update in one pass:
// for each person in list order, its acquisition (as acquisition_pass), then
// its host update at the next month's tick (as update_hosts there). The same
// work, draws and results as the two passes one after the other, when the
// two passes commute person by person: this month holds no examination (the
// force-of-infection tables and the survey record close before the next
// month) and no treatment round, and the next month no examination (whose
// smear draws would interleave with the acquisition draws); run_month
// (model/month.h) decides. The clock stays at this month; set_month_flags of
// the next month may come after it.
void acquisition_and_next_host_update(Model& model);

}  // namespace kes
