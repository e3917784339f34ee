#include "model/examination.h"

#include <algorithm>
#include <cmath>

#include "model/detailed_output.h"

namespace kes {
namespace {

// No survey cell: the person is not counted.
constexpr std::size_t kNotCounted = static_cast<std::size_t>(-1);

// The survey cell of a person before the smear: after the first survey of a
// cohort mode only members of the cohort are followed, and a person older
// than every age class is not counted.
std::size_t survey_cell(const Model& model, const Person& p, int age_years) {
    const RunControl& run = model.run;
    if (run.cohort_mode != 0 && !model.flags.first_survey && !p.has(kCohort)) return kNotCounted;
    std::size_t cell = 0;
    while (run.age_class_bound[cell] <= age_years) ++cell;
    return cell == static_cast<std::size_t>(run.n_age_classes) ? kNotCounted : cell;
}

// One blood smear: the number of mf seen, drawn with mean blood volume x
// density; a mean of 0.001 or less counts as no mf at all, with no draw.
int draw_smear(Model& model, const Person& p) {
    const RunControl& run = model.run;
    // A working copy of the record as read (it holds no table: a table type
    // is refused when the file is read), with this person's mean; its
    // preparation depends on the mean, so it is prepared each time.
    DiscreteDistribution smear = run.smear_count_dist;
    smear.mean = to_float(wide(run.blood_volume) * p.mf_density);
    if (!(smear.mean > 0.001f)) return 0;
    prepare_discrete(smear);
    return draw_discrete(smear, model.random);
}

// The counts of an examined person in its survey cell, and the flags that
// the month's worm acquisition, treatment and later surveys read.
void count_examined(Model& model, Person& p, const ExamInput& in, std::size_t c, int smear_count) {
    const RunControl& run = model.run;
    const MonthFlags& f = model.flags;
    SurveyTables& t = model.tables;
    const auto s = static_cast<std::size_t>(in.sex);

    if (f.first_survey && run.cohort_mode == 1) p.set(kCohort);
    ++t.examined[s][c];
    p.set(kExaminedNow);

    if (in.disease.has_lymphoedema) {
        ++t.lymphoedema[s][c];
        if (smear_count > 0) ++t.lymphoedema_and_mf[s][c];
    }
    if (in.disease.has_hydrocele) {
        ++t.hydrocele[s][c];
        if (smear_count > 0) ++t.hydrocele_and_mf[s][c];
    }
    const int worms = in.n_mature_females + in.n_mature_males;
    if (worms > 0) {
        ++t.with_worms[s][c];
        t.worm_sum[s][c] += static_cast<float>(worms);
    }
    const auto m = static_cast<std::size_t>(run.n_mf_classes);
    if (smear_count > 0) {
        p.set(kMfPositive);
        if (f.first_survey && run.cohort_mode >= 2) p.set(kCohort);
        ++t.mf_positive[s][c];
        t.mf_count_sum[s][c] += static_cast<float>(smear_count);
        add_to(t.log_mf_sum[s][c], std::log(smear_count + 1.0));
        const int k = find_class_int(smear_count + 1, run.mf_class_bound.data()) - 1;
        if (m > 0) ++t.mf_count_freq[s][c * m + static_cast<std::size_t>(k)];
    } else if (m > 0) {
        ++t.mf_count_freq[s][c * m];
    }
}

// The person's entries of this survey in the history of the detailed output.
void record_history(Model& model, const Person& p, const ExamInput& in, int smear_count) {
    Population& pop = model.population;
    const PersonId id = p.id();
    float larval_immune_effect = 0.0f;
    if (model.params.larval_immunity_on) {
        const double e = evaluate_response(model.params.larval_immunity_fn,
                                           wide(p.larval_immune_factor) * p.larval_immunity);
        larval_immune_effect = to_float(std::clamp(e, 0.0, 1.0));
    }
    const std::size_t h = pop.history_index(id, in.survey_index);
    PersonHistoryStore& store = pop.history;
    store.age[h] = to_float(ticks_in_years(in.age_ticks));
    if (!store.mfd.empty()) store.mfd[h] = smear_count;
    if (!store.chr.empty())
        store.chr[h] = static_cast<std::int8_t>((in.disease.has_lymphoedema ? 2 : 0) +
                                                (in.disease.has_hydrocele ? 1 : 0));
    if (!store.rw.empty()) store.rw[h] = in.worm_immune_effect;
    if (!store.rl.empty()) store.rl[h] = larval_immune_effect;
    if (!store.fw.empty()) store.fw[h] = static_cast<std::int32_t>(pop.n_female_worms(id));
    if (!store.mw.empty()) store.mw[h] = static_cast<std::int32_t>(pop.n_male_worms(id));
}

}  // namespace

void examine_person(Model& model, Person& p, const ExamInput& in) {
    const RunControl& run = model.run;
    const MonthFlags& f = model.flags;
    p.clear(kMfPositive);

    const std::size_t cell = survey_cell(model, p, in.age_years);
    if (cell != kNotCounted) {
        const int smear_count = draw_smear(model, p);
        // Cohort mode 3 follows only those positive at the first survey.
        const bool counted = !(f.first_survey && smear_count == 0 && run.cohort_mode == 3);
        if (counted) {
            count_examined(model, p, in, cell, smear_count);
            if (model.examination_observer != nullptr)
                model.examination_observer->examined(model, in, smear_count > 0);
            if (run.detailed_output_on && in.survey_index >= 0 && in.survey_index < run.n_surveys)
                record_history(model, p, in, smear_count);
        }
    }

    if (run.detailed_output_on && f.last_survey) write_detail_row(model, p);
}

}  // namespace kes
