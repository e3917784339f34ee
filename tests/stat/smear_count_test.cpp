// Smear counts of a survey against the distributions they are drawn from,
// read back from the crude output file as the report program reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "model/host_update.h"
#include "model/survey_output.h"
#include "support/model_fixture.h"
#include "support/moments.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

constexpr int kClasses = 200;  // one mf-count class per count 0 .. 199

// A model whose survey counts every smear count in a class of its own and
// whose mf densities stay as set (survival 1, no worms).
void survey_model(Model& m, const ScratchDir& dir, int seed) {
    make_minimal_model(m);
    m.params.mf_survival = 1.0f;
    m.run.n_mf_classes = kClasses;
    m.run.mf_class_bound.clear();
    for (int k = 0; k < kClasses; ++k) m.run.mf_class_bound.push_back(k);
    m.run.mf_class_bound.push_back(kClassSentinel);
    m.run.n_surveys = 1;
    m.run.survey_month = {0};
    m.run.n_months = 10;
    set_up_in(m, dir, seed);
}

// The first survey in month 0: examination in the host update, then the
// tables closed and written.
SurveyRecord survey(Model& m) {
    m.flags.examine_now = 1;
    m.flags.write_survey_record = 1;
    m.flags.first_survey = 1;
    m.flags.last_survey = 1;
    m.calendar.surveys_done = 1;
    update_hosts(m);
    close_examination(m);
    std::FILE* f = test::open_crude_so_far(m);
    CrudeHeader header;
    SurveyRecord record;
    EXPECT_EQ(read_header(f, header), ReadStatus::ok);
    EXPECT_EQ(read_record(f, header, record), ReadStatus::ok);
    std::fclose(f);
    return record;
}

// The frequency row of one cell of a sex block, as doubles.
std::vector<double> frequency_row(const SexBlock& b, int cell) {
    const auto from = b.mf_count_freq.begin() + cell * kClasses;
    return std::vector<double>(from, from + kClasses);
}

// Truth: Poisson(mu) has variance mu; negative binomial (mu, k) mu + mu^2/k; binomial (n, mu/n) mu
// (1 - mu/n).
TEST(SmearCounts, MeanAndVarianceOfEachCountType) {
    struct Case {
        const char* name;
        int type;
        float param1;
        double mean;
        double var;
    };
    const Case cases[] = {
        {"Poisson", 5, 0.0f, 3.5, 3.5},
        {"Poisson by its normal approximation", 5, 0.0f, 30.0, 30.0},
        {"negative binomial, k below 1", 6, 0.5f, 4.0, 4.0 + 16.0 / 0.5},
        {"negative binomial, k above 1", 6, 3.0f, 10.0, 10.0 + 100.0 / 3.0},
        {"binomial, direct trials", 3, 8.0f, 2.0, 2.0 * 0.75},
        {"binomial, inversion from below", 3, 20.0f, 4.0, 4.0 * 0.8},
        {"binomial, inversion from above", 3, 20.0f, 16.0, 16.0 * 0.2},
        {"binomial, normal approximation", 3, 100.0f, 30.0, 30.0 * 0.7},
    };
    constexpr int kPersons = 20000;
    int seed = 101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model m;
        survey_model(m, dir, ++seed);
        m.run.blood_volume = 0.5f;  // the count's mean is half the density
        m.run.smear_count_dist.type = c.type;
        m.run.smear_count_dist.param1 = c.param1;
        for (int i = 0; i < kPersons; ++i)
            m.population[add_person(m, kMen, 48 * 30)].mf_density =
                static_cast<float>(2.0 * c.mean);
        const SurveyRecord r = survey(m);
        const SexBlock& men = r.sex[kMen];
        ASSERT_EQ(men.examined[1], kPersons);
        const std::vector<double> freq = frequency_row(men, 1);
        ASSERT_EQ(freq[kClasses - 1], 0.0) << "a count beyond the classes";
        test::expect_mean_and_variance(test::moments_of_counts(freq), c.mean, c.var);

        // The table's means among the positives are those of the same counts.
        double positives = 0.0, sum = 0.0, log_sum = 0.0;
        for (int k = 1; k < kClasses; ++k) {
            positives += freq[static_cast<std::size_t>(k)];
            sum += k * freq[static_cast<std::size_t>(k)];
            log_sum += std::log(k + 1.0) * freq[static_cast<std::size_t>(k)];
        }
        EXPECT_EQ(men.mf_positive[1], positives);
        EXPECT_FLOAT_EQ(men.mf_arithmetic_mean[1], static_cast<float>(sum / positives));
        // The log sum is a float that rounds at each addition: at most half a
        // unit in its last place each time.
        const double geometric = std::exp(log_sum / positives) - 1.0;
        const double log_sum_error = positives * std::ldexp(log_sum, -24);
        EXPECT_NEAR(men.mf_geometric_mean[1], geometric,
                    (geometric + 1.0) * log_sum_error / positives + 1e-6);
    }
}

// Truth: the geometric mean of the counts 1, 3 and 7 is (2 x 4 x 8)^(1/3) - 1 = 3, their arithmetic
// mean 11/3.
TEST(SmearCounts, GeometricMeanOfAKnownSetOfCounts) {
    ScratchDir dir;
    Model m;
    survey_model(m, dir, 5);
    m.run.blood_volume = 1.0f;
    m.run.smear_count_dist.type = 0;  // the count is the rounded mean
    const struct {
        int sex;
        int years;
        float density;
    } persons[] = {{kMen, 10, 1.0f}, {kWomen, 30, 3.0f}, {kWomen, 30, 7.0f}, {kMen, 30, 0.0f}};
    for (const auto& p : persons)
        m.population[add_person(m, p.sex, 48 * p.years)].mf_density = p.density;
    const SurveyRecord r = survey(m);
    const SexBlock& total = r.sex[2];
    EXPECT_EQ(total.examined[2], 4);
    EXPECT_EQ(total.mf_positive[2], 3);
    EXPECT_NEAR(total.mf_geometric_mean[2], 3.0, 1e-5);
    EXPECT_NEAR(total.mf_arithmetic_mean[2], 11.0 / 3.0, 1e-6);
    EXPECT_NEAR(r.sex[kWomen].mf_geometric_mean[1], std::sqrt(4.0 * 8.0) - 1.0, 1e-5);
    EXPECT_NEAR(r.sex[kMen].mf_geometric_mean[0], 1.0, 1e-6);
    EXPECT_EQ(r.sex[kMen].mf_geometric_mean[1], 0.0f) << "a cell without positives";
}

}  // namespace
}  // namespace kes
