#pragma once
// The input of a run as read from its three files, with the values derived
// from them: the run-control file (RunControl), the parameter file
// (Parameters) and the drug file (DrugTable).
#include <array>
#include <string>
#include <vector>

#include "input/programme_settings.h"
#include "numerics/continuous.h"
#include "numerics/discrete.h"
#include "numerics/response.h"

namespace kes {

// Indices of the per-sex arrays.
constexpr int kMen = 0;
constexpr int kWomen = 1;

// The run-control file (.kif), with its derived values. All month numbers are
// relative to start_month after reading.
struct RunControl {
    std::string parameter_file;
    std::string drug_file;
    DiscreteDistribution smear_count_dist;
    float blood_volume = 0.0f;
    int n_surveys = 0;
    int cohort_mode = 0;
    int detailed_output_on = 0;
    std::vector<int> survey_month;
    int dko_mf = 0, dko_chr = 0, dko_rw = 0, dko_rl = 0, dko_fw = 0, dko_mw = 0;
    int n_vc_periods = 0;
    std::vector<int> vc_start, vc_end;
    std::vector<float> vc_factor;
    int n_rounds = 0;
    int compliance_mode = 0;
    std::vector<int> round_month;
    std::vector<float> round_coverage;
    std::vector<int> round_drug;  // 1-based position in the drug file
    std::vector<int> round_selective;
    int n_drugs_used = 0;
    int start_month = 0;
    int n_months = 0;
    int initial_size = 0;
    std::array<std::vector<int>, 2> initial_count;  // per sex and life-table class
    int n_mf_classes = 0;
    std::vector<int> mf_class_bound;  // n_mf_classes + 1, sentinel last
    int n_age_classes = 0;
    std::vector<int> age_class_bound;  // n_age_classes + 1, sentinel last
    std::vector<int> std_weight;       // n_age_classes
    ProgrammeSettings programme;       // the named lines after the age classes
};

// The parameter file: population and biology.
struct Parameters {
    int n_lt_classes = 0;
    std::vector<int> lt_age;                          // N + 1, lt_age[0] = 0
    std::vector<float> lt_cum_death;                  // N + 1, lt_cum_death[0] = 0
    std::vector<float> fertility;                     // N
    std::vector<float> fertility_by_year;             // lt_age[N] + 1
    std::array<std::vector<float>, 2> initial_share;  // per sex, N; normalised after reading
    int lt_last_line = 0;  // the physical line of the last class, for messages
    float warmup_infection_rate = 0.0f;
    int exposure_by_function = 0;
    std::array<ResponseFunction, 2> age_exposure_fn;
    std::array<std::vector<float>, 2> age_exposure_table;  // per sex, N + 1
    ContinuousDistribution exposure_dist_men;
    ContinuousDistribution exposure_dist_women;
    float establishment_ratio = 0.0f;
    ContinuousDistribution worm_lifespan_dist;
    ContinuousDistribution prepatent_dist;
    int mating_required = 0;
    float mf_production_scale = 0.0f;
    ContinuousDistribution mf_production_dist;
    float mf_survival = 0.0f;
    int larval_immunity_on = 0;
    ContinuousDistribution larval_immunity_halflife_dist;
    ResponseFunction larval_immunity_fn;
    ContinuousDistribution larval_immune_factor_dist;
    int inherit_larval_immunity = 0;
    int worm_immunity_on = 0;
    ContinuousDistribution worm_immunity_halflife_dist;
    ResponseFunction worm_immunity_fn;
    ContinuousDistribution worm_immune_factor_dist;
    int inherit_worm_immunity = 0;
    ContinuousDistribution hydrocele_threshold_dist;
    ContinuousDistribution lymphoedema_threshold_dist;
    int biting_rate = 0;
    ResponseFunction vector_uptake_fn;
    float transmission_factor = 0.0f;
};

struct DrugProfile {
    ContinuousDistribution kill_dist;
    float kill_p_full = 0.0f;
    float kill_p_none = 0.0f;
    int kill_males = 0;
    ContinuousDistribution fecundity_dist;
    float fecundity_p_full = 0.0f;
    float fecundity_p_none = 0.0f;
    ContinuousDistribution mf_kill_dist;
    float mf_kill_p_full = 0.0f;
    float mf_kill_p_none = 0.0f;
    // Months without mf of a surviving female after a treatment (the
    // optional sterile_months line after the drugs); 0: none.
    int sterile_months = 0;
    std::string name;  // the name line as read, without its line end
};

// The drug file.
struct DrugTable {
    int n_drugs = 0;
    int keep_drug_memory = 0;
    std::vector<DrugProfile> drugs;
    std::vector<int> drug_slot;  // per drug: 0 unused; used flag, or 1-based memory slot
};

// What the readers fill in (input/input.h), held apart from a run: an
// ensemble reads its input once, and each draw's model starts from a copy of
// it. A Model is its input and the state of its run.
struct RunInput {
    RunControl run;
    Parameters params;
    DrugTable drugs;
    // The warnings the input was read with, as printed: a run that fails for
    // what one of them warned about (a line cut short) repeats them.
    std::vector<std::string> warnings;
};

}  // namespace kes
