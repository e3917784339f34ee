#pragma once
// A small model built in code, without input files: two life-table classes,
// fixed-value distributions, exposure 1 at every age, two survey age classes
// and two mf-count classes. Tests change what they need before set-up.
#include <algorithm>
#include <cstdio>
#include <string>

#include "format/kof_format.h"
#include "model/model.h"
#include "model/output_file.h"
#include "model/setup.h"
#include "support/scratch_dir.h"

namespace kes::test {

inline ContinuousDistribution fixed(float value) {
    ContinuousDistribution d;
    d.type = 0;
    d.mean = value;
    return d;
}

inline void make_minimal_model(Model& m) {
    Parameters& p = m.params;
    p.n_lt_classes = 2;
    p.lt_age = {0, 20, 80};
    p.lt_cum_death = {0.0f, 0.2f, 1.0f};
    p.fertility = {0.0f, 0.2f};
    p.fertility_by_year.assign(81, 0.0f);
    for (int a = 20; a < 80; ++a) p.fertility_by_year[static_cast<std::size_t>(a)] = 0.2f;
    p.initial_share = {std::vector<float>{0.25f, 0.25f}, std::vector<float>{0.25f, 0.25f}};
    p.warmup_infection_rate = 0.0f;
    p.exposure_by_function = 0;
    p.age_exposure_table = {std::vector<float>{1.0f, 1.0f, 1.0f},
                            std::vector<float>{1.0f, 1.0f, 1.0f}};
    p.exposure_dist_men = fixed(1.0f);
    p.exposure_dist_women = fixed(1.0f);
    p.establishment_ratio = 1.0f;
    p.worm_lifespan_dist = fixed(10.0f);
    p.prepatent_dist = fixed(0.5f);
    p.mating_required = 0;
    p.mf_production_scale = 1.0f;
    p.mf_production_dist = fixed(1.0f);
    p.mf_survival = 0.9f;
    p.larval_immunity_on = 0;
    p.larval_immunity_halflife_dist = fixed(1.0f);
    p.larval_immune_factor_dist = fixed(1.0f);
    p.worm_immunity_on = 0;
    p.worm_immunity_halflife_dist = fixed(1.0f);
    p.worm_immune_factor_dist = fixed(1.0f);
    p.hydrocele_threshold_dist = fixed(1000.0f);
    p.lymphoedema_threshold_dist = fixed(1000.0f);
    p.biting_rate = 100;
    p.vector_uptake_fn = ResponseFunction{1, 1.0f, 0.0f, 0.0f, 0.0f, 0};
    p.transmission_factor = 0.01f;

    RunControl& r = m.run;
    r.smear_count_dist.type = 0;
    r.blood_volume = 1.0f;
    r.n_months = 0;
    r.start_month = 2000 * 12;
    r.initial_size = 0;
    r.initial_count = {std::vector<int>{0, 0}, std::vector<int>{0, 0}};
    r.n_age_classes = 2;
    r.age_class_bound = {20, 80, 2147483647};
    r.std_weight = {100, 100};
    r.n_mf_classes = 2;
    r.mf_class_bound = {0, 1, 2147483647};

    m.drugs.n_drugs = 0;
}

// A drug that kills every worm and every mf of a treated person.
inline DrugProfile lethal_drug(int kill_males) {
    DrugProfile d;
    d.kill_p_full = 1.0f;
    d.kill_males = kill_males;
    d.fecundity_p_full = 0.0f;
    d.fecundity_p_none = 1.0f;
    d.mf_kill_p_full = 1.0f;
    d.kill_dist = fixed(0.0f);
    d.fecundity_dist = fixed(0.0f);
    d.mf_kill_dist = fixed(0.0f);
    return d;
}

// One drug, one round in month 0 of the given coverage, no selection.
inline void one_round(Model& m, const DrugProfile& drug, int compliance_mode, float coverage) {
    m.drugs.n_drugs = 1;
    m.drugs.drugs = {drug};
    m.drugs.drug_slot = {1};
    m.run.compliance_mode = compliance_mode;
    m.run.n_rounds = 1;
    m.run.round_month = {0};
    m.run.round_coverage = {coverage};
    m.run.round_drug = {1};
    m.run.round_selective = {0};
}

// Opens the crude output file in `dir` and sets the model up, as a run does
// after reading its input.
inline void set_up_in(Model& m, const ScratchDir& dir, int seed = 1) {
    m.base_name = dir.file("run");
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_random(m.random, seed);
    setup_model(m);
}

// The crude output file as written so far, opened for reading as the
// finished file will begin: with the number of age classes where a run that
// is still going holds its unfinished mark. The caller closes it.
inline std::FILE* open_crude_so_far(Model& m) {
    std::fflush(m.crude_file.file());
    std::string bytes = read_file(m.crude_file.temporary_path());
    const auto first = encode_first_field(m.run.n_age_classes);
    if (bytes.size() >= first.size()) std::copy(first.begin(), first.end(), bytes.begin());
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// The detailed output file as written so far.
inline std::string detail_so_far(Model& m) {
    if (m.detail_file.is_open()) std::fflush(m.detail_file.file());
    return read_file(m.detail_file.temporary_path());
}

// Appends a person of the given sex and age (in ticks at month 0) that lives
// `life` ticks more, with the traits of the minimal model.
inline PersonId add_person(Model& m, int sex, int age_ticks, int life = 4800) {
    const PersonId id = new_person(m.population);
    Person& p = m.population.persons.back();
    PersonDetails& d = m.population.details_of(p);
    p.birth_time = m.clock.now - age_ticks;
    p.death_time = m.clock.now + life;
    p.set_flags(sex == kWomen ? kFemale : 0);
    p.exposure = 1.0f;
    p.mf_density = 0.0f;
    d.compliance = 0.5f;
    p.worm_immunity = p.larval_immunity = 0.0f;
    p.worm_immunity_decay = p.larval_immunity_decay = 0.5f;
    p.worm_immune_factor = p.larval_immune_factor = 1.0f;
    d.hydrocele_threshold = d.lymphoedema_threshold = 1000.0f;
    p.hydrocele_damage = p.lymphoedema_damage = 0.0f;
    if (m.population.n_drug_slots > 0)
        for (int s = 0; s < m.population.n_drug_slots; ++s)
            m.population.memory_of(id)[s].kill_fraction = -1.0f;
    return id;
}

}  // namespace kes::test
