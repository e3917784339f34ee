#include "model/examination.h"

#include <algorithm>
#include <cmath>

#include "model/detailed_output.h"

namespace kes {

void examine_person(Model& model, PersonId id, const ExamInput& in) {
    const RunControl& run = model.run;
    const MonthFlags& f = model.flags;
    Person& p = model.population[id];

    bool counted = true;
    int smear_count = 0;
    std::size_t age_cell = 0;
    p.flags = static_cast<std::uint8_t>(p.flags & ~kMfPositive);

    if (run.cohort_mode != 0 && !f.first_survey) counted = (p.flags & kCohort) != 0;
    if (counted) {
        while (run.age_class_bound[age_cell] <= in.age_years) ++age_cell;
        if (age_cell == static_cast<std::size_t>(run.n_age_classes)) counted = false;
    }
    if (counted) {
        // A working copy of the record as read (it holds no table: a table
        // type is refused when the file is read), with this person's mean;
        // its preparation depends on the mean, so it is prepared each time.
        DiscreteDistribution smear = run.smear_count_dist;
        smear.mean = static_cast<float>(static_cast<double>(run.blood_volume) *
                                        static_cast<double>(p.mf_density));
        // A mean of 0.001 or less counts as no mf at all: no draw.
        if (smear.mean > 0.001f) {
            prepare_discrete(smear);
            smear_count = draw_discrete(smear, model.random);
        }
        if (f.first_survey && smear_count == 0 && run.cohort_mode == 3) counted = false;
    }

    if (counted) {
        SurveyTables& t = model.tables;
        const auto s = static_cast<std::size_t>(in.sex);
        const std::size_t c = age_cell;
        if (f.first_survey && run.cohort_mode == 1) p.flags |= kCohort;
        ++t.examined[s][c];
        p.flags |= kExaminedNow;

        const bool history =
            run.detailed_output_on && in.survey_index >= 0 && in.survey_index < run.n_surveys;
        float larval_immune_effect = 0.0f;
        if (history && model.params.larval_immunity_on) {
            const double e = evaluate_response(model.params.larval_immunity_fn,
                                               static_cast<double>(p.larval_immune_factor) *
                                                   static_cast<double>(p.larval_immunity));
            larval_immune_effect = static_cast<float>(std::clamp(e, 0.0, 1.0));
        }

        if (in.disease.has_lymphoedema) {
            ++t.lymphoedema[s][c];
            if (smear_count > 0) ++t.lymphoedema_and_mf[s][c];
        }
        if (in.disease.has_hydrocele) {
            ++t.hydrocele[s][c];
            if (smear_count > 0) ++t.hydrocele_and_mf[s][c];
        }
        const int w = in.n_mature_females + in.n_mature_males;
        if (w > 0) {
            ++t.with_worms[s][c];
            t.worm_sum[s][c] += static_cast<float>(w);
        }
        const auto m = static_cast<std::size_t>(run.n_mf_classes);
        if (smear_count > 0) {
            p.flags |= kMfPositive;
            if (f.first_survey && run.cohort_mode >= 2) p.flags |= kCohort;
            ++t.mf_positive[s][c];
            t.mf_count_sum[s][c] += static_cast<float>(smear_count);
            t.log_mf_sum[s][c] =
                static_cast<float>(static_cast<double>(t.log_mf_sum[s][c]) +
                                   std::log(static_cast<double>(smear_count) + 1.0));
            const int k = find_class_int(smear_count + 1, run.mf_class_bound.data()) - 1;
            if (m > 0) ++t.mf_count_freq[s][c * m + static_cast<std::size_t>(k)];
        } else if (m > 0) {
            ++t.mf_count_freq[s][c * m];
        }

        if (history) {
            Population& pop = model.population;
            const std::size_t h = pop.history_index(id, in.survey_index);
            PersonHistoryStore& store = pop.history;
            store.age[h] = static_cast<float>(in.age_ticks / 48.0);
            if (!store.mfd.empty()) store.mfd[h] = smear_count;
            if (!store.chr.empty())
                store.chr[h] = static_cast<std::int8_t>((in.disease.has_lymphoedema ? 2 : 0) +
                                                        (in.disease.has_hydrocele ? 1 : 0));
            if (!store.rw.empty()) store.rw[h] = in.worm_immune_effect;
            if (!store.rl.empty()) store.rl[h] = larval_immune_effect;
            if (!store.fw.empty()) store.fw[h] = static_cast<std::int32_t>(pop.n_female_worms(id));
            if (!store.mw.empty()) store.mw[h] = static_cast<std::int32_t>(pop.n_male_worms(id));
        }
    }

    if (run.detailed_output_on && f.last_survey) write_detail_row(model, id);
}

}  // namespace kes
