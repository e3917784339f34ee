#include "model/setup.h"

#include <algorithm>

#include "model/calendar.h"
#include "model/demography.h"
#include "model/detailed_output.h"
#include "model/host_update.h"
#include "model/person_kernel.h"
#include "model/survey_output.h"
#include "programme/programme.h"

namespace kes {
namespace {

// The run's sampler state of every record, from the prepared records.
void start_samplers(Model& m) {
    const Parameters& p = m.params;
    Samplers& s = m.samplers;
    s.prepatent = start_sampler(p.prepatent_dist);
    s.worm_lifespan = start_sampler(p.worm_lifespan_dist);
    s.mf_production = start_sampler(p.mf_production_dist);
    s.exposure = {start_sampler(p.exposure_dist_men), start_sampler(p.exposure_dist_women)};
    s.larval_immune_factor = start_sampler(p.larval_immune_factor_dist);
    s.worm_immune_factor = start_sampler(p.worm_immune_factor_dist);
    s.hydrocele_threshold = start_sampler(p.hydrocele_threshold_dist);
    s.lymphoedema_threshold = start_sampler(p.lymphoedema_threshold_dist);
    s.larval_immunity_halflife = start_sampler(p.larval_immunity_halflife_dist);
    s.worm_immunity_halflife = start_sampler(p.worm_immunity_halflife_dist);
    s.drugs.clear();
    for (const DrugProfile& drug : m.drugs.drugs)
        s.drugs.push_back(DrugSamplers{start_sampler(drug.kill_dist),
                                       start_sampler(drug.fecundity_dist),
                                       start_sampler(drug.mf_kill_dist)});
}

void prepare_distributions(Model& m) {
    Parameters& p = m.params;
    for (ContinuousDistribution* d :
         {&p.prepatent_dist, &p.worm_lifespan_dist, &p.exposure_dist_men, &p.exposure_dist_women,
          &p.mf_production_dist, &p.larval_immune_factor_dist, &p.worm_immune_factor_dist})
        prepare_continuous(*d);
    for (DrugProfile& drug : m.drugs.drugs) {
        prepare_continuous(drug.kill_dist);
        prepare_continuous(drug.fecundity_dist);
        prepare_continuous(drug.mf_kill_dist);
    }
    for (ContinuousDistribution* d :
         {&p.hydrocele_threshold_dist, &p.lymphoedema_threshold_dist,
          &p.worm_immunity_halflife_dist, &p.larval_immunity_halflife_dist})
        prepare_continuous(*d);
    start_samplers(m);

    prepare_response(p.vector_uptake_fn);
    if (p.exposure_by_function) {
        prepare_response(p.age_exposure_fn[kMen]);
        prepare_response(p.age_exposure_fn[kWomen]);
    }
    if (p.larval_immunity_on) prepare_response(p.larval_immunity_fn);
    if (p.worm_immunity_on) prepare_response(p.worm_immunity_fn);
}

// Exposure by age for every tick of age up to the last life-table bound; the
// two years beyond it stay 0. Within a class the interpolation is that of
// interpolate(), with the two differences of its slope taken once per class
// (interpolate_on_slope) and the fractions of a year once per run: the same
// bits at a small part of the cost (there are 48 ticks a year).
void tabulate_age_exposure(Model& m) {
    const Parameters& p = m.params;
    const auto n = static_cast<std::size_t>(p.n_lt_classes);
    const auto size =
        static_cast<std::size_t>(kTicksPerYear) * static_cast<std::size_t>(p.lt_age[n] + 2);
    double tick_fraction[kTicksPerYear];
    for (int t = 0; t < kTicksPerYear; ++t) tick_fraction[t] = ticks_in_years(t);
    for (int sex = kMen; sex <= kWomen; ++sex) {
        const auto s = static_cast<std::size_t>(sex);
        std::vector<float>& table = m.exposure_by_tick_age[s];
        table.assign(size, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const int from = p.lt_age[i];
            const int to = p.lt_age[i + 1];
            if (p.exposure_by_function) {
                for (int a = from; a < to; ++a)
                    for (int t = 0; t < kTicksPerYear; ++t)
                        table[static_cast<std::size_t>(kTicksPerYear * a + t)] =
                            to_float(evaluate_response(p.age_exposure_fn[s], a + tick_fraction[t]));
                continue;
            }
            const double x1 = static_cast<float>(from);
            const double x2 = static_cast<float>(to);
            const double y1 = p.age_exposure_table[s][i];
            const double y2 = p.age_exposure_table[s][i + 1];
            const double rise = y1 - y2;
            const double run = (x1 - x2) + 0.00001;
            for (int a = from; a < to; ++a)
                for (int t = 0; t < kTicksPerYear; ++t) {
                    const double x = wide(to_float(a + tick_fraction[t]));
                    table[static_cast<std::size_t>(kTicksPerYear * a + t)] =
                        interpolate_on_slope(x1, y1, rise, run, x);
                }
        }
    }
}

// The tables of exposure and fertility by tick, in the layout of the passes
// that read several persons at once.
void tabulate_by_tick(Model& m) {
    const std::size_t ages = age_ticks_limit(m);
    m.exposure_by_sex_and_tick.resize(2 * ages);
    m.fertility_by_tick.resize(ages);
    for (std::size_t sex = 0; sex < 2; ++sex)
        std::copy_n(m.exposure_by_tick_age[sex].begin(), ages,
                    m.exposure_by_sex_and_tick.begin() + static_cast<std::ptrdiff_t>(sex * ages));
    for (std::size_t a = 0; a < ages; ++a)
        m.fertility_by_tick[a] =
            m.params.fertility_by_year[a / static_cast<std::size_t>(kTicksPerYear)];
}

void build_pool(ImmunityPool& pool, const std::vector<float>& fertility, float total) {
    const std::size_t n = fertility.size();
    pool.class_cum.assign(n + 1, 0.0f);
    pool.values.assign(n, std::vector<float>(100, 0.0f));
    pool.capacity.assign(n, 100);
    pool.fill.assign(n, 0);
    pool.class_cum[0] = to_float(wide(fertility[0]) / total);
    for (std::size_t i = 1; i < n; ++i)
        pool.class_cum[i] = to_float(wide(fertility[i]) / total + pool.class_cum[i - 1]);
    // A sentinel above any uniform draw, so that the search for a mother's
    // class stops at the last class even when the shares add up to less than
    // 1 in float.
    pool.class_cum[n - 1] = 1.01f;
}

// The switches of the parameter file stay as read; what set-up decides is
// kept in the model.
void build_pools(Model& m) {
    const Parameters& p = m.params;
    float total = 0.0f;
    for (float f : p.fertility) total += f;
    const bool fertile = !(total < 0.000001f);
    m.inherit_worm_immunity = p.inherit_worm_immunity && p.worm_immunity_on && fertile;
    if (m.inherit_worm_immunity) build_pool(m.worm_immunity_pool, p.fertility, total);
    m.inherit_larval_immunity = p.inherit_larval_immunity && p.larval_immunity_on && fertile;
    if (m.inherit_larval_immunity) build_pool(m.larval_immunity_pool, p.fertility, total);
}

}  // namespace

// The life-table class of each year of age, as many as fertility has.
void tabulate_life_table_classes(Model& m) {
    const std::size_t years = m.params.fertility_by_year.size();
    m.lt_class_by_year.resize(years);
    for (std::size_t a = 0; a < years; ++a)
        m.lt_class_by_year[a] = lt_class_of(m.params, static_cast<int>(a));
}

int drug_memory_slots(const Model& m) {
    return m.drugs.keep_drug_memory && m.run.n_rounds > 0 ? m.run.n_drugs_used : 0;
}

void prepare_model(Model& m) {
    prepare_distributions(m);
    tabulate_age_exposure(m);
    tabulate_life_table_classes(m);
    tabulate_by_tick(m);
    if (!m.simd) m.simd = simd_target_from_environment();
    open_detail_file(m);
    build_pools(m);
    new_population(m.population, drug_memory_slots(m), history_layout(m));
    start_survey_tables(m);
    if (m.run.programme.given) start_programme(m);
}

void setup_model(Model& m) {
    prepare_model(m);
    create_initial_population(m);
    start_calendar(m);
}

}  // namespace kes
