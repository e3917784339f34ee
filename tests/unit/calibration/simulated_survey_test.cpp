/*
 * Checks what a particle run reports at the surveys it is compared with. A small version of the
 * endemic example is simulated twice, as a particle and as an ordinary run that writes its crude
 * output file, and the survey counts of both must agree. The other tests need no simulation: one
 * holds the group likelihood against a binomial written out here, the other feeds examinations to
 * the counter by hand and reads back the expected antigen share.
 */
#include "calibration/simulated_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "calibration/particle_run.h"
#include "format/kof_format.h"
#include "model/run.h"
#include "support/crude_records.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

using test::records_of;

// The endemic example made small: 300 persons from 1950, surveys every five
// years from 1955.
std::vector<Override> small_endemic() {
    // Seven surveys at steps of five years fall in 1955 to 1985, so the end of the run has to lie
    // after the last of them.
    return {{"initial_size", "300", "test"},
            {"start_year", "1950", "test"},
            {"end_year", "1986", "test"},
            {"survey_year", "1955", "test"},
            {"n_surveys", "7", "test"}};
}

std::string endemic_kif() { return std::string(KES_SOURCE_DIR) + "/examples/endemic/endemic.kif"; }

// A particle's groups, one per survey age class and sex at the survey of
// 1980/7, are the run's own survey counts there: the crude output file of
// the unbroken run with the same values and seed says the same.
TEST(SimulatedSurvey, CountsThePersonsTheRunsSurveyExamines) {
    const CalibrationRun run = read_calibration_run(endemic_kif(), small_endemic());
    const std::vector<int> bounds = {0, 5, 10, 15, 20, 30, 40, 50, 60, 90};
    SurveyData data;
    data.path = "data.csv";
    // Age class is the outer loop, then sex, then measure: nine classes of four groups, 36 in all.
    // The comparison below relies on this order.
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        for (const SurveySex sex : {SurveySex::male, SurveySex::female})
            for (const SurveyMeasure measure : {SurveyMeasure::mf, SurveyMeasure::antigen}) {
                SurveyGroup g;
                g.year = 1980;
                g.month = 7;
                g.age_start = bounds[k];
                g.age_end = bounds[k + 1];
                g.sex = sex;
                g.measure = measure;
                g.examined = 100;
                g.positive = 10;
                data.groups.push_back(g);
            }
    const std::vector<Override> values = {{"biting_rate", "2500", "test"}};
    const ParticleRun particle = run_particle(run, data, values, 12345);

    test::ScratchDir dir;
    Model m;
    RunRequest request;
    request.control_file = endemic_kif();
    request.base_name = dir.file("run");
    request.seed = 12345;
    request.input_warnings = false;
    request.overrides = small_endemic();
    // The particle's values go on top of the same small scenario, with the same seed; a difference
    // in either would make this another run.
    request.overrides.insert(request.overrides.end(), values.begin(), values.end());
    run_simulation(m, request);
    const std::vector<SurveyRecord> records = records_of(dir.file("run.kof"));
    ASSERT_EQ(records.size(), 7u);  // 1955 .. 1985
    const SurveyRecord& r = records[5];
    // Months count from 0 for January, so July is 6. Index 5 is 1955 + 5 * 5 = 1980; the
    // comparisons below would mean nothing for another survey, hence the ASSERT.
    ASSERT_EQ(r.time, 12 * 1980 + 6);
    int positives = 0;
    for (std::size_t g = 0; g < data.groups.size(); ++g) {
        // Four groups share an age class: g = 7 gives cell 1 (ages 5 to 10), women, antigen.
        const std::size_t cell = g / 4;
        const SexBlock& b = r.sex[data.groups[g].sex == SurveySex::male ? 0 : 1];
        const SimulatedGroup& s = particle.groups[g];
        SCOPED_TRACE(data.groups[g].text());
        EXPECT_EQ(s.examined, b.examined[cell]);
        EXPECT_EQ(s.mf_positive, b.mf_positive[cell]);
        EXPECT_EQ(s.carriers, b.with_worms[cell]);
        // A double, so that the shares below are not whole-number divisions. With nobody in a cell
        // they would be NaN, which equals nothing, so the test needs persons examined in all 18
        // cells.
        const double n = s.examined;
        // The antigen test of the settings left out: sensitivity and specificity 1.
        EXPECT_EQ(s.prevalence,
                  data.groups[g].measure == SurveyMeasure::mf ? s.mf_positive / n : s.carriers / n);
        positives += s.mf_positive;
    }
    // Without any positives the mf comparisons would only set zeros against zeros.
    EXPECT_GT(positives, 0);
    EXPECT_DOUBLE_EQ(particle.log_likelihood, log_likelihood(data, particle.groups));
}

TEST(SimulatedSurvey, TheLikelihoodIsBinomialWithTheSimulatedShareHeldInside) {
    SurveyGroup observed;
    observed.examined = 50;
    observed.positive = 4;
    const auto binomial = [](double n, double y, double p) {
        return std::lgamma(n + 1) - std::lgamma(y + 1) - std::lgamma(n - y + 1) + y * std::log(p) +
               (n - y) * std::log(1 - p);
    };
    struct Case {
        std::int32_t examined;
        double prevalence;
        double p;  // as the likelihood takes it
    };
    // The share is held between 1/(2n) and 1 - 1/(2n) for n simulated persons: 0.5 / 200 = 0.0025,
    // and for one person both bounds are 0.5. A share of 0 left as it is would put log(0) into the
    // likelihood of the 4 observed positives.
    const Case cases[] = {
        {200, 0.1, 0.1},      {200, 0.0, 0.0025},  // none of 200: half a person
        {200, 1.0, 0.9975},                        // all of 200
        {1, 0.0, 0.5},                             // one person: a half either way
        {40, 0.0125, 0.0125},                      // exactly at the hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prevalence);
        SimulatedGroup s;
        s.examined = c.examined;
        s.prevalence = c.prevalence;
        EXPECT_NEAR(group_log_likelihood(observed, s), binomial(50, 4, c.p), 1e-9);
    }
    SimulatedGroup empty;
    EXPECT_EQ(group_log_likelihood(observed, empty), kNoLikelihood);
}

TEST(SimulatedSurvey, TheAntigenShareIsTheTestsMeanOverCarriersAndOthers) {
    SurveyData data;
    SurveyGroup g;
    g.year = 1980;
    g.month = 7;
    g.measure = SurveyMeasure::antigen;
    data.groups.push_back(g);
    SurveyCounter counter(data, 12 * 1950);
    Model m;
    // The clock counts from the start month given to the counter: 30 years and 6 months after
    // January 1950 is July 1980.
    m.clock.month = 30 * 12 + 6;
    ExamInput carrier;
    carrier.age_years = 30;
    carrier.n_mature_males = 1;
    ExamInput other;
    other.age_years = 30;
    for (int i = 0; i < 3; ++i) counter.examined(m, carrier, false);
    for (int i = 0; i < 7; ++i) counter.examined(m, other, false);
    m.clock.month += 1;  // another month: not the survey's
    // If this one were counted, there would be 11 examined and 4 carriers.
    counter.examined(m, carrier, true);
    RunControl run;
    run.programme.antigen_sensitivity = 0.8f;
    run.programme.antigen_specificity = 0.95f;
    const SimulatedGroup s = counter.groups(run)[0];
    EXPECT_EQ(s.examined, 10);
    EXPECT_EQ(s.carriers, 3);
    EXPECT_EQ(s.mf_positive, 0);
    // The share is about (0.8 * 3 + 0.05 * 7) / 10 = 0.275. The floats are widened as they are,
    // because 0.8f differs from 0.8 by about 1e-8, far more than the tolerance.
    EXPECT_NEAR(s.prevalence,
                (static_cast<double>(0.8f) * 3 + (1 - static_cast<double>(0.95f)) * 7) / 10, 1e-15);
}

}  // namespace
}  // namespace kes
