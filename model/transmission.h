#pragma once
#include "model/model.h"
#include "system/compiler.h"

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
void acquire_worms(Model& model, Person& person, int age_ticks);

// ---- The same, for passes over every person: what the acquisition reads of
// the model, taken once per pass, and the work for one person, inline.

// This month's rates of one person: L3 larvae received and adult worms
// established (per year).
struct InfectionRates {
    float larvae = 0.0f;
    float worms = 0.0f;
};

struct AcquisitionMonth {
    int now = 0;
    bool warmup = false;  // one of the first kWarmupMonths months
    double warmup_infection_rate = 0.0;
    double inoculation_rate = 0.0;
    double establishment_ratio = 0.0;
    bool larval_immunity_on = false;
    ResponseCurve larval_immunity;
    const float* exposure_by_tick_age[2] = {nullptr, nullptr};
};

// The acquisition of the model's current month.
AcquisitionMonth acquisition_month(const Model& model);

// No larvae are modelled during the warm-up, when worms come at the warm-up
// rate; after it larval immunity, when modelled, blocks a share of the
// larvae and grows by them.
inline InfectionRates infection_rates(const AcquisitionMonth& am, Person& p,
                                      double exposure_at_age) {
    InfectionRates r;
    if (am.warmup) {
        r.worms = to_float(am.warmup_infection_rate * exposure_at_age * p.exposure);
        return r;
    }
    r.larvae = to_float(am.inoculation_rate * exposure_at_age * p.exposure);
    if (!am.larval_immunity_on) {
        r.worms = to_float(wide(r.larvae) * am.establishment_ratio);
        return r;
    }
    const float effect = to_float(
        evaluate_response(am.larval_immunity, wide(p.larval_immune_factor) * p.larval_immunity));
    if (effect > 0.999f)
        r.worms = 0.0f;
    else
        r.worms = to_float(wide(r.larvae) * am.establishment_ratio * (1.0 - effect));
    if (p.larval_immunity > 1e-6f) scale_by(p.larval_immunity, p.larval_immunity_decay);
    add_to(p.larval_immunity, r.larvae);
    return r;
}

// An examined person's rates go to the force-of-infection tables of its age
// class.
void add_to_foi_tables(Model& model, int sex, int age_ticks, const InfectionRates& rates);

// Ends the run for a worm rate above kMaxWormRate, naming its factors.
[[noreturn]] void refuse_worm_rate(const Model& model, const Person& person, double exposure_at_age,
                                   const InfectionRates& rates);

// A new worm that enters `entry_offset` ticks after `now`. Draws: its sex,
// prepatent period, lifespan and, for a female, production. Throws Fatal
// when no room can be had for it.
void add_new_worm(Model& model, Random& random, int now, Person& person, float entry_offset);

// Ends the run for worms beyond the process's memory budget, as when no
// room can be had for a worm. Out of the way of the loops that add worms.
[[noreturn]] KES_COLD void worm_memory_full();

// The month's worms of a person whose first worm arrives `t` years into the
// month: that worm and the rest of the walk through the month. Takes the
// stream by value and gives it back, so that a pass keeps its copy in a
// register rather than in memory.
[[nodiscard]] Random add_month_worms(Model& model, Random random, const AcquisitionMonth& am,
                                     Person& person, float t, float rate);

// acquire_worms for a pass, drawing from `random` (the model's stream, or a
// copy of it that the pass gives back, which stays in a register only when
// this is inlined into the pass).
KES_ALWAYS_INLINE void acquire_worms(Model& model, Random& random, const AcquisitionMonth& am,
                                     Person& p, int age_ticks) {
    const int sex = p.sex();
    const double exposure_at_age =
        am.exposure_by_tick_age[sex][static_cast<std::size_t>(age_ticks)];
    const InfectionRates rates = infection_rates(am, p, exposure_at_age);
    if (p.has(kExaminedNow)) add_to_foi_tables(model, sex, age_ticks, rates);
    // Worms arrive one by one, at exponential waits at the worm rate, until
    // the month is over.
    if (rates.worms > kMaxWormRate) refuse_worm_rate(model, p, exposure_at_age, rates);
    float t = 0.0f;
    if (first_event_before(random, rates.worms, t, to_float(kOneMonthInYears)))
        random = add_month_worms(model, random, am, p, t, rates.worms);
}

}  // namespace kes
