#include "model/host_update.h"

#include <algorithm>
#include <cstdio>

#include "common/fatal.h"
#include "model/detailed_output.h"
#include "model/disease.h"
#include "model/examination.h"
#include "model/programme.h"

namespace kes {
namespace {

void append_to_pool(ImmunityPool& pool, int j, float value) {
    const auto c = static_cast<std::size_t>(j);
    if (pool.fill[c] == pool.capacity[c]) {
        pool.capacity[c] += 100;
        pool.values[c].resize(static_cast<std::size_t>(pool.capacity[c]));
    }
    pool.values[c][static_cast<std::size_t>(pool.fill[c])] = value;
    ++pool.fill[c];
}

[[noreturn]] void beyond_life_table(int age_ticks) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "\na person aged %d ticks is beyond the end of the life table\n", age_ticks);
    throw Fatal(text);
}

struct Age {
    int ticks = 0;
    int years = 0;
};

// A person's age now; the run stops for an age beyond the tables of
// exposure by age or fertility by year.
Age age_of(const Model& m, const Person& p) {
    Age age;
    age.ticks = m.clock.now - p.birth_time;
    age.years = age.ticks / kTicksPerYear;
    if (static_cast<std::size_t>(age.ticks) >= m.exposure_by_tick_age[0].size() ||
        static_cast<std::size_t>(age.years) >= m.params.fertility_by_year.size())
        beyond_life_table(age.ticks);
    return age;
}

// The month's sums start from nothing; last month's pool values are dropped.
void start_month_sums(Model& m) {
    m.infectivity = 0.0f;
    m.birth_rate = 0.0f;
    for (ImmunityPool* pool : {&m.worm_immunity_pool, &m.larval_immunity_pool})
        std::fill(pool->fill.begin(), pool->fill.end(), 0);
}

// Decay of the existing density comes before this month's production; a
// density of 0.001 or less is none.
void decay_mf(Person& p, float survival) {
    if (p.mf_density > 0.001f)
        scale_by(p.mf_density, survival);
    else
        p.mf_density = 0.0f;
}

// This month's mf production and, when worm immunity is modelled, its
// reduction by the immune effect of the level before this month, and the
// growth of that level by the mature worms. Returns the immune effect (0 when
// worm immunity is not modelled).
float produce_mf(const Parameters& par, Person& p, const WormCensus& census) {
    if (!par.worm_immunity_on) {
        p.mf_density += census.mf_output;
        return 0.0f;
    }
    const float effect =
        std::min(to_float(evaluate_response(par.worm_immunity_fn,
                                            wide(p.worm_immune_factor) * p.worm_immunity)),
                 1.0f);
    p.mf_density = to_float(wide(p.mf_density) + (1.0 - effect) * census.mf_output);
    if (p.worm_immunity > 1e-6f) scale_by(p.worm_immunity, p.worm_immunity_decay);
    add_to(p.worm_immunity, census.mature_females + census.mature_males);
    return effect;
}

// A woman's immunity levels go to the pools of her life-table class, from
// which this month's newborns inherit.
void add_to_pools(Model& m, const Person& p, int age_years) {
    const bool worm_pool = m.inherit_worm_immunity;
    const bool larval_pool = m.inherit_larval_immunity;
    if (!p.female() || !(worm_pool || larval_pool)) return;
    const int j = lt_class_of(m.params, age_years);
    if (worm_pool) append_to_pool(m.worm_immunity_pool, j, p.worm_immunity);
    if (larval_pool) append_to_pool(m.larval_immunity_pool, j, p.larval_immunity);
}

// A person with mf adds the vector's uptake from its density, weighted by
// its exposure, to the population's infectivity.
void add_infectivity(Model& m, const Person& p, float exposure_weight) {
    if (p.mf_density > 0.001f)
        m.infectivity = to_float(wide(m.infectivity) +
                                 wide(exposure_weight) *
                                     evaluate_response(m.params.vector_uptake_fn, p.mf_density));
}

}  // namespace

int lt_class_of(const Parameters& params, int age_years) {
    int j = 0;
    while (j + 1 < params.n_lt_classes &&
           params.lt_age[static_cast<std::size_t>(j + 1)] <= age_years)
        ++j;
    return j;
}

void update_hosts(Model& m) {
    const Parameters& par = m.params;
    Population& pop = m.population;
    const int now = m.clock.now;
    const bool examine = m.flags.examine_now != 0;
    // The programme's antigen tests and TAS see the person as the examination does.
    const bool observe = m.programme.antigen_now || m.programme.children_now;
    const bool mf_without_male = par.mating_required == 0;
    const int survey_index = examine ? m.calendar.surveys_done - 1 : -1;

    start_month_sums(m);
    float exposure_sum = 0.0f;

    PersonCursor cursor = begin_pass(pop);
    for (PersonId id; (id = current_person(pop, cursor)) != kNoPerson;) {
        prefetch_ahead(pop, cursor.read);
        Person& p = pop[id];
        if (p.death_time <= now) {
            unlink_current_person(pop, cursor);
            continue;
        }
        const Age age = age_of(m, p);
        decay_mf(p, par.mf_survival);

        const int sex = p.sex();
        const float exposure_weight =
            to_float(wide(m.exposure_by_tick_age[static_cast<std::size_t>(sex)]
                                                [static_cast<std::size_t>(age.ticks)]) *
                     p.exposure);
        exposure_sum += exposure_weight;

        const WormCensus census = pop.worm_census(id, now, mf_without_male);
        const float worm_immune_effect = produce_mf(par, p, census);
        add_to_pools(m, p, age.years);
        const DiseaseState disease =
            accumulate_disease(p, census.mature_females + census.mature_males, worm_immune_effect,
                               par.worm_immunity_on);
        add_infectivity(m, p, exposure_weight);

        p.flags = static_cast<std::uint8_t>(p.flags & ~kExaminedNow);
        if (examine || observe) {
            ExamInput in;
            in.age_ticks = age.ticks;
            in.age_years = age.years;
            in.sex = sex;
            in.n_mature_females = census.mature_females;
            in.n_mature_males = census.mature_males;
            in.worm_immune_effect = worm_immune_effect;
            in.disease = disease;
            in.survey_index = survey_index;
            if (examine) examine_person(m, id, in);
            if (observe) observe_person(m, id, in);
        }

        if (p.female()) m.birth_rate += par.fertility_by_year[static_cast<std::size_t>(age.years)];
        advance(pop, cursor);
    }
    end_pass(pop, cursor);

    if (examine && m.flags.last_survey) close_detail_file(m);
    m.infectivity = to_float(wide(m.infectivity) / (wide(exposure_sum) + 1e-6));
}

}  // namespace kes
