#pragma once
#include <cstddef>

#include "model/model.h"
#include "model/transmission.h"

namespace kes {

// Life-table class of a completed age: smallest j with lt_age[j + 1] > age.
int lt_class_of(const Parameters& params, int age_years);

// Makes room in the pool of life-table class j for 100 more entries.
void grow_pool(ImmunityPool& pool, std::size_t j);

// Adds a woman's immunity level to the pool of life-table class j, which
// grows by 100 entries when full.
inline void append_to_pool(ImmunityPool& pool, int j, float value) {
    const auto c = static_cast<std::size_t>(j);
    int& fill = pool.fill[c];
    if (fill == pool.capacity[c]) [[unlikely]]
        grow_pool(pool, c);
    pool.values[c][static_cast<std::size_t>(fill++)] = value;
}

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

// ---- The pieces of the passes, for the blocks of the SIMD pass
// (model/person_kernel.h), which does the work of the same passes.

// What the host update of a month reads of the model, taken once for its
// pass, and the month's sums as the pass goes: the persons' stores cannot
// change any of them, so they stay in registers.
struct HostMonth {
    int now = 0;
    bool examine = false;
    // The programme's antigen tests and TAS see the person as the examination does.
    bool observe = false;
    bool examine_or_observe = false;
    int survey_index = -1;
    bool mf_without_male = false;
    double mf_survival = 0.0;
    bool worm_immunity_on = false;
    bool pools = false;  // newborns inherit an immunity from the women's pools
    ResponseCurve worm_immunity;
    ResponseCurve vector_uptake;
    // The worm immune effect of a person without mature worms matters to
    // nothing when no examination or programme survey reads it this month
    // and the curve gives a number at every finite dose: it adds exactly
    // nothing.
    bool effect_unread = false;
    const float* exposure_by_tick_age[2] = {nullptr, nullptr};
    const float* fertility_by_year = nullptr;
    // Ages in ticks below this are within both tables: those of the exposure
    // by age in ticks and of fertility by age in years (for an age a >= 0 in
    // ticks, a / kTicksPerYear < years just when a < kTicksPerYear x years).
    std::size_t age_ticks_limit = 0;

    float exposure_sum = 0.0f;
    float infectivity = 0.0f;
    float birth_rate = 0.0f;
};

// The host update at tick `now`: its month's sums start from nothing and the
// pools of last month are emptied.
HostMonth start_host_month(Model& model, int now);

// One person of acquisition_and_next_host_update, the one at the cursor: its
// acquisition of this month, then (unless it dies by next.now, when it is
// removed) its host update at next.now; the cursor moves on to the next
// person, the record to its place in the list.
void acquisition_and_host_update_of(Model& model, Random& random, const AcquisitionMonth& am,
                                    HostMonth& next, PersonCursor& cursor);

// A woman's immunity levels go to the pools of her life-table class, from
// which this month's newborns inherit.
void add_to_pools(Model& model, const Person& woman, int age_years);

}  // namespace kes
