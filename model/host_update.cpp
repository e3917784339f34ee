#include "model/host_update.h"

#include <algorithm>
#include <cstdio>

#include "common/fatal.h"
#include "model/detailed_output.h"
#include "model/disease.h"
#include "model/examination.h"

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
    const bool mf_without_male = par.mating_required == 0;
    const int survey_index = examine ? m.calendar.surveys_done - 1 : -1;
    const bool worm_pool = m.inherit_worm_immunity;
    const bool larval_pool = m.inherit_larval_immunity;
    const std::size_t table_size = m.exposure_by_tick_age[0].size();
    const std::size_t year_limit = par.fertility_by_year.size();

    m.infectivity = 0.0f;
    float exposure_sum = 0.0f;
    if (worm_pool) std::fill(m.worm_immunity_pool.fill.begin(), m.worm_immunity_pool.fill.end(), 0);
    if (larval_pool)
        std::fill(m.larval_immunity_pool.fill.begin(), m.larval_immunity_pool.fill.end(), 0);
    m.birth_rate = 0.0f;
    float worm_immune_effect = 0.0f;

    PersonCursor cursor = begin_pass(pop);
    for (PersonId id; (id = current_person(pop, cursor)) != kNoPerson;) {
        prefetch_ahead(pop, cursor.read);
        Person& p = pop[id];
        if (p.death_time <= now) {
            unlink_current_person(pop, cursor);
            continue;
        }
        const int age_ticks = now - p.birth_time;
        const int age_years = age_ticks / kTicksPerYear;
        if (static_cast<std::size_t>(age_ticks) >= table_size ||
            static_cast<std::size_t>(age_years) >= year_limit)
            beyond_life_table(age_ticks);

        // Decay of the existing density comes before this month's production.
        if (p.mf_density > 0.001f)
            p.mf_density = static_cast<float>(static_cast<double>(p.mf_density) *
                                              static_cast<double>(par.mf_survival));
        else
            p.mf_density = 0.0f;

        const int sex = p.sex();
        const auto exposure_weight = static_cast<float>(
            static_cast<double>(m.exposure_by_tick_age[static_cast<std::size_t>(sex)]
                                                      [static_cast<std::size_t>(age_ticks)]) *
            static_cast<double>(p.exposure));
        exposure_sum += exposure_weight;

        const WormCensus& census = pop.worm_census(id, now, mf_without_male);
        const int n_mature_males = census.mature_males;
        const int n_mature_females = census.mature_females;
        const float mf_output = census.mf_output;
        const int mature_worms = n_mature_females + n_mature_males;

        if (par.worm_immunity_on) {
            worm_immune_effect = static_cast<float>(evaluate_response(
                par.worm_immunity_fn,
                static_cast<double>(p.worm_immune_factor) * static_cast<double>(p.worm_immunity)));
            if (worm_immune_effect > 1.0f) worm_immune_effect = 1.0f;
            p.mf_density = static_cast<float>(static_cast<double>(p.mf_density) +
                                              (1.0 - static_cast<double>(worm_immune_effect)) *
                                                  static_cast<double>(mf_output));
            if (p.worm_immunity > 1e-6f)
                p.worm_immunity = static_cast<float>(static_cast<double>(p.worm_immunity) *
                                                     static_cast<double>(p.worm_immunity_decay));
            p.worm_immunity =
                static_cast<float>(static_cast<double>(p.worm_immunity) + mature_worms);
            if (p.female() && worm_pool)
                append_to_pool(m.worm_immunity_pool, lt_class_of(par, age_years), p.worm_immunity);
        } else {
            p.mf_density += mf_output;
        }
        if (p.female() && larval_pool)
            append_to_pool(m.larval_immunity_pool, lt_class_of(par, age_years), p.larval_immunity);

        const DiseaseState disease =
            accumulate_disease(p, mature_worms, worm_immune_effect, par.worm_immunity_on);

        if (p.mf_density > 0.001f)
            m.infectivity = static_cast<float>(
                static_cast<double>(m.infectivity) +
                static_cast<double>(exposure_weight) *
                    evaluate_response(par.vector_uptake_fn, static_cast<double>(p.mf_density)));

        p.flags = static_cast<std::uint8_t>(p.flags & ~kExaminedNow);

        if (examine) {
            ExamInput in;
            in.age_ticks = age_ticks;
            in.age_years = age_years;
            in.sex = sex;
            in.n_mature_females = n_mature_females;
            in.n_mature_males = n_mature_males;
            in.worm_immune_effect = worm_immune_effect;
            in.disease = disease;
            in.survey_index = survey_index;
            examine_person(m, id, in);
        }

        if (pop[id].female())
            m.birth_rate += par.fertility_by_year[static_cast<std::size_t>(age_years)];
        advance(pop, cursor);
    }
    end_pass(pop, cursor);

    if (examine && m.flags.last_survey) close_detail_file(m);
    m.infectivity = static_cast<float>(static_cast<double>(m.infectivity) /
                                       (static_cast<double>(exposure_sum) + 1e-6));
}

}  // namespace kes
