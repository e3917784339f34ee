#include "model/month.h"

#include <algorithm>

#include "model/calendar.h"
#include "model/demography.h"
#include "model/detailed_output.h"
#include "model/disease.h"
#include "model/examination.h"
#include "model/host_update.h"
#include "model/survey_output.h"
#include "model/transmission.h"
#include "model/treatment.h"
#include "programme/programme.h"

namespace kes {

void reference_month(Model& m) {
    const bool programme = m.run.programme.given;
    set_month_flags(m);
    if (programme) set_programme_flags(m);
    reference_host_update(m);
    compute_inoculation(m);
    add_newborns(m);
    reference_acquisition(m);
    // The programme reads the month's survey tables before they are closed.
    if (programme) close_programme_month(m);
    if (m.flags.examine_now) close_examination(m);
    if (m.flags.treat_now) treatment_round(m);
}

void reference_host_update(Model& m) {
    const Parameters& par = m.params;
    Population& pop = m.population;
    const int now = m.clock.now;
    const bool examine = m.flags.examine_now != 0;
    // The programme's antigen tests and TAS see the person as the examination does.
    const bool observe = m.programme.observe_now;
    // The calendar has counted this month's survey already.
    const int survey_index = examine ? m.calendar.surveys_done - 1 : -1;
    const bool mf_without_male = par.mating_required == 0;
    const std::size_t age_limit = age_ticks_limit(m);
    float infectivity = 0.0f;
    float exposure_sum = 0.0f;
    float birth_rate = 0.0f;
    for (ImmunityPool* pool : {&m.worm_immunity_pool, &m.larval_immunity_pool})
        std::fill(pool->fill.begin(), pool->fill.end(), 0);

    PersonCursor cursor = begin_pass(pop);
    while (!at_end(pop, cursor)) {
        Person& p = current_person(pop, cursor);
        if (p.death_time <= now) {
            unlink_current_person(pop, cursor);
            continue;
        }
        const int age_ticks = now - p.birth_time;
        if (static_cast<std::size_t>(age_ticks) >= age_limit) beyond_life_table(age_ticks);
        const int age_years = age_ticks / kTicksPerYear;
        const int sex = p.sex();

        // Decay before this month's production; a density of 0.001 or less is none.
        p.mf_density =
            p.mf_density > 0.001f ? to_float(wide(p.mf_density) * par.mf_survival) : 0.0f;

        const float exposure_weight =
            to_float(wide(m.exposure_by_tick_age[static_cast<std::size_t>(sex)]
                                                [static_cast<std::size_t>(age_ticks)]) *
                     p.exposure);
        exposure_sum += exposure_weight;

        // Dead worms removed, mature ones counted, the mature females' mf
        // summed when the person is productive.
        const WormCensus census = pop.worm_census(p, now, mf_without_male);
        const int mature_worms = census.mature_females + census.mature_males;

        float worm_immune_effect = 0.0f;
        if (par.worm_immunity_on) {
            // The effect of the level before this month's growth.
            worm_immune_effect =
                std::min(to_float(evaluate_response(par.worm_immunity_fn,
                                                    wide(p.worm_immune_factor) * p.worm_immunity)),
                         1.0f);
            p.mf_density =
                to_float(wide(p.mf_density) + (1.0 - worm_immune_effect) * census.mf_output);
            if (p.worm_immunity > 1e-6f) scale_by(p.worm_immunity, p.worm_immunity_decay);
            add_to(p.worm_immunity, mature_worms);
            if (p.female() && m.inherit_worm_immunity)
                append_to_pool(m.worm_immunity_pool, lt_class_of(par, age_years), p.worm_immunity);
        } else {
            p.mf_density += census.mf_output;
        }
        // Last month's larval immunity: the acquisition comes after.
        if (p.female() && m.inherit_larval_immunity)
            append_to_pool(m.larval_immunity_pool, lt_class_of(par, age_years), p.larval_immunity);

        accumulate_disease(p, mature_worms, worm_immune_effect, par.worm_immunity_on);

        if (p.mf_density > 0.001f)
            infectivity = to_float(wide(infectivity) +
                                   wide(exposure_weight) *
                                       evaluate_response(par.vector_uptake_fn, p.mf_density));

        p.clear(kExaminedNow);
        if (examine || observe) {
            const ExamInput in = exam_input(pop, p, age_ticks, worm_immune_effect, survey_index);
            if (examine) examine_person(m, p, in);
            if (observe) observe_person(m, p, in);
        }

        if (p.female()) birth_rate += par.fertility_by_year[static_cast<std::size_t>(age_years)];
        advance(pop, cursor);
    }
    end_pass(pop, cursor);

    if (examine && m.flags.last_survey) close_detail_file(m);
    m.birth_rate = birth_rate;
    m.infectivity = to_float(wide(infectivity) / (wide(exposure_sum) + 1e-6));
}

namespace {

// One person's worms of the month (acquire_worms).
void reference_person_acquisition(Model& m, Person& p, int age_ticks) {
    const Parameters& par = m.params;
    const int sex = p.sex();
    const double exposure_at_age =
        m.exposure_by_tick_age[static_cast<std::size_t>(sex)][static_cast<std::size_t>(age_ticks)];
    InfectionRates rates;
    if (m.clock.month < kWarmupMonths) {
        // No larvae are modelled in the warm-up.
        rates.worms = to_float(par.warmup_infection_rate * exposure_at_age * p.exposure);
    } else {
        rates.larvae = to_float(m.inoculation_rate * exposure_at_age * p.exposure);
        if (!par.larval_immunity_on) {
            rates.worms = to_float(wide(rates.larvae) * par.establishment_ratio);
        } else {
            // The effect of the level before this month's growth.
            const float effect = to_float(evaluate_response(
                par.larval_immunity_fn, wide(p.larval_immune_factor) * p.larval_immunity));
            rates.worms =
                effect > 0.999f
                    ? 0.0f
                    : to_float(wide(rates.larvae) * par.establishment_ratio * (1.0 - effect));
            if (p.larval_immunity > 1e-6f) scale_by(p.larval_immunity, p.larval_immunity_decay);
            add_to(p.larval_immunity, rates.larvae);
        }
    }
    if (p.has(kExaminedNow)) add_to_foi_tables(m, sex, age_ticks, rates);
    if (rates.worms > kMaxWormRate) refuse_worm_rate(m, p, exposure_at_age, rates);

    const float month_end = to_float(kOneMonthInYears);
    bool acquired = false;
    for (float t = 0.0f;;) {
        t = to_float(wide(t) + exp_wait(m.random, rates.worms));
        if (!(t < month_end)) break;
        add_new_worm(m, m.random, m.clock.now, p, to_float(kTicksPerYear * wide(t)));
        acquired = true;
    }
    if (acquired && !m.population.worms_within_memory_budget()) worm_memory_full();
}

}  // namespace

void reference_acquisition(Model& m) {
    for (Person& p : m.population.persons) {
        const int age_ticks = m.clock.now - p.birth_time;
        // Born later this month: no worms yet.
        if (age_ticks >= 0) reference_person_acquisition(m, p, age_ticks);
    }
}

// The work of reference_month in fewer passes. Where this month's
// acquisition and next month's host update commute person by person, one
// pass does both (acquisition_and_next_host_update): the acquisition of a
// person reads and writes only that person (and draws from the stream),
// and its host update at the next tick only that person and the month's
// sums. They commute unless something between them reads the whole
// population or draws: this month's programme surveys, examination (its
// force-of-infection tables and survey record close after the acquisition)
// or round, and next month's examination or programme survey (whose draws
// would fall between the acquisition draws); and the last month has no next.
// set_month_flags of the next month comes after the pass: it reads nothing
// the pass changes.
bool run_month(Model& m, bool hosts_updated, bool on_its_own) {
    const bool programme = m.run.programme.given;
    set_month_flags(m);
    if (programme) set_programme_flags(m);
    if (!hosts_updated) update_hosts(m);
    compute_inoculation(m);
    add_newborns(m);
    const bool next_updated = (!programme || programme_idle(m)) && !on_its_own &&
                              !m.flags.examine_now && !m.flags.treat_now &&
                              m.clock.month < m.run.n_months && !examines_in(m, m.clock.month + 1);
    if (next_updated) {
        acquisition_and_next_host_update(m);
    } else {
        acquisition_pass(m);
        if (programme) close_programme_month(m);
        if (m.flags.examine_now) close_examination(m);
        if (m.flags.treat_now) treatment_round(m);
    }
    return next_updated;
}

}  // namespace kes
