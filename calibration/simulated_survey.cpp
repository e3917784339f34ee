/*
 * Counts the examined persons who fall in each observed group while a run goes on, then turns the
 * counts into prevalences and a binomial log-likelihood. Counts, run months and observed groups
 * are matched by position throughout, so the data's groups must keep their order and outlive the
 * counter, which holds a reference to them.
 */
#include "calibration/simulated_survey.h"

#include <algorithm>
#include <cmath>

namespace kes {

SurveyCounter::SurveyCounter(const SurveyData& data, int start_month)
    : data_(data), counts_(data.groups.size()) {
    run_month_.reserve(data.groups.size());
    for (const SurveyGroup& g : data.groups) run_month_.push_back(g.absolute_month() - start_month);
}

void SurveyCounter::examined(const Model& model, const ExamInput& in, bool mf_positive) {
    const int month = model.clock.month;
    const bool carrier = in.n_mature_females + in.n_mature_males > 0;
    // The loop does not stop at the first match, since one person may count in an mf group and an
    // antigen group of the same survey.
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        if (run_month_[k] != month || !data_.groups[k].contains(in.age_years, in.sex)) continue;
        SimulatedGroup& c = counts_[k];
        ++c.examined;
        if (mf_positive) ++c.mf_positive;
        if (carrier) ++c.carriers;
    }
}

std::vector<SimulatedGroup> SurveyCounter::groups(const RunControl& run) const {
    std::vector<SimulatedGroup> out = counts_;
    const double se = static_cast<double>(run.programme.antigen_sensitivity);
    const double sp = static_cast<double>(run.programme.antigen_specificity);
    for (std::size_t k = 0; k < out.size(); ++k) {
        SimulatedGroup& c = out[k];
        // An empty group keeps prevalence 0, but group_log_likelihood looks at `examined` first
        // and never reads that as a true zero.
        if (c.examined == 0) continue;
        const double n = c.examined;
        // With 4 carriers among 10 examined, Se 0.9 and Sp 0.95, antigen gives (3.6 + 0.3) / 10 =
        // 0.39.
        c.prevalence = data_.groups[k].measure == SurveyMeasure::mf
                           ? c.mf_positive / n
                           : (se * c.carriers + (1.0 - sp) * (n - c.carriers)) / n;
    }
    return out;
}

double group_log_likelihood(const SurveyGroup& observed, const SimulatedGroup& simulated) {
    if (simulated.examined <= 0) return kNoLikelihood;
    // For 50 simulated persons p stays within 0.01 to 0.99, which keeps both logarithms finite.
    const double half = 0.5 / simulated.examined;
    const double p = std::clamp(simulated.prevalence, half, 1.0 - half);
    const double n = observed.examined;
    const double y = observed.positive;
    return std::lgamma(n + 1.0) - std::lgamma(y + 1.0) - std::lgamma(n - y + 1.0) +
           y * std::log(p) + (n - y) * std::log1p(-p);
}

double log_likelihood(const SurveyData& data, std::span<const SimulatedGroup> simulated) {
    double sum = 0.0;
    for (std::size_t k = 0; k < data.groups.size(); ++k)
        sum += group_log_likelihood(data.groups[k], simulated[k]);
    return sum;
}

}  // namespace kes
