#pragma once
// What a simulated history shows of a site's observed groups: at each
// group's survey month, the persons the run's survey examines that are of
// the group's ages and sex, counted as the examination counts them
// (model/model.h, ExaminationObserver), and the likelihood of the observed
// positives given the simulated prevalence.
//
// The simulated prevalence of a group of n simulated persons:
//  - mf: the share whose smear showed mf, the run's own smears (they are
//    part of its history: selective rounds and cohorts read them);
//  - antigen: the chance that a person of the group tests positive,
//    (Se c + (1 - Sp) (n - c)) / n for c carriers of a mature worm, with the
//    sensitivity Se and specificity Sp of the run's antigen test (its
//    programme settings, 1 and 1 unless given). The mean of the test rather
//    than a draw of it: the test's own chance is then counted once, in the
//    binomial of the observed survey, and the run's stream is not touched.
//
// The likelihood of a group with y positive of N observed is binomial,
// C(N, y) p^y (1 - p)^(N - y), with p the simulated prevalence held within
// [1/(2n), 1 - 1/(2n)]: a simulated group of n persons none (or all) of
// whom is positive reads as half a person, the usual continuity
// correction, so that one simulated survey with no positive does not rule
// out a site with a few. A group that the simulated survey found empty
// gives the history no likelihood at all (log-likelihood -infinity).
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "calibration/survey_data.h"
#include "model/model.h"

namespace kes {

// One observed group as one history simulated it.
struct SimulatedGroup {
    std::int32_t examined = 0;     // persons of the group that the survey examined
    std::int32_t mf_positive = 0;  // of them, with mf in the smear
    std::int32_t carriers = 0;     // of them, carrying a mature worm
    double prevalence = 0.0;       // as the group's measure defines it (above)
};

// Counts the groups of `data` in a run: attach it to the run's model
// (examination_observer) before the months run, and read `groups` after the
// last survey month of the data.
class SurveyCounter final : public ExaminationObserver {
public:
    // `start_month`: the run's first month, 12 * year + month - 1.
    SurveyCounter(const SurveyData& data, int start_month);

    void examined(const Model& model, const ExamInput& in, bool mf_positive) override;

    // The counts and prevalences, in the data's order; the antigen test's
    // sensitivity and specificity from `run` (the run's programme settings).
    std::vector<SimulatedGroup> groups(const RunControl& run) const;

private:
    const SurveyData& data_;
    std::vector<int> run_month_;  // each group's survey, in the run's months
    std::vector<SimulatedGroup> counts_;
};

constexpr double kNoLikelihood = -std::numeric_limits<double>::infinity();

// log C(N, y) + y log p + (N - y) log(1 - p), p held as above; kNoLikelihood
// when the simulated group is empty.
double group_log_likelihood(const SurveyGroup& observed, const SimulatedGroup& simulated);

// The sum over the groups.
double log_likelihood(const SurveyData& data, std::span<const SimulatedGroup> simulated);

}  // namespace kes
