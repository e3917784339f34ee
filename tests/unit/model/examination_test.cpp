#include "model/examination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "model/calendar.h"
#include "model/host_update.h"
#include "model/survey_output.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// Smear counts are the density after this month's decay (x 0.9), rounded:
// fixed-count smears make every table value known in advance.
class Survey : public ::testing::Test {
protected:
    void SetUp() override {
        make_minimal_model(m);
        m.run.n_mf_classes = 3;
        m.run.mf_class_bound = {0, 1, 10, 2147483647};
        m.run.n_surveys = 2;
        m.run.survey_month = {12, 24};
        m.run.n_months = 30;
    }
    // Runs the calendar and the host update of `month`, then closes it.
    void survey_month(int month) {
        m.clock.month = month;
        m.clock.now = 4 * month;
        set_month_flags(m);
        update_hosts(m);
        close_examination(m);
    }
    PersonId person(int sex, int years, float density) {
        const PersonId id = add_person(m, sex, 48 * years, 4800);
        m.population[id].mf_density = density;
        return id;
    }
    SurveyRecord last_record() {
        std::FILE* f = test::open_crude_so_far(m);
        CrudeHeader h;
        SurveyRecord r, last;
        EXPECT_EQ(read_header(f, h), ReadStatus::ok);
        while (read_record(f, h, r) == ReadStatus::ok) last = r;
        std::fclose(f);
        return last;
    }
    Model m;
    ScratchDir dir;
};

TEST_F(Survey, TablesOfAHandMadePopulation) {
    set_up_in(m, dir);
    m.clock.now = 48;                                  // ages are given at the survey month
    const PersonId carrier = person(kMen, 10, 10.0f);  // count 9
    m.population.add_worm(carrier, FemaleWorm{0, 900, 0.0f});
    m.population.add_worm(carrier, MaleWorm{0, 900});
    person(kMen, 10, 0.0f);     // count 0
    person(kWomen, 30, 30.0f);  // count 27
    person(kWomen, 30, 2.0f);   // 1.8: count 2
    person(kMen, 80, 50.0f);    // older than every age class: not counted
    survey_month(12);

    const SurveyRecord r = last_record();
    EXPECT_EQ(r.time, 2000 * 12 + 12);
    const SexBlock& men = r.sex[0];
    const SexBlock& women = r.sex[1];
    const SexBlock& total = r.sex[2];
    EXPECT_EQ(men.examined, (std::vector<std::int32_t>{2, 0, 2}));
    EXPECT_EQ(women.examined, (std::vector<std::int32_t>{0, 2, 2}));
    EXPECT_EQ(total.examined, (std::vector<std::int32_t>{2, 2, 4}));
    EXPECT_EQ(total.mf_positive, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(men.with_worms, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(men.worm_mean, (std::vector<float>{1.0f, 0.0f, 1.0f}));  // 2 worms over 2 examined
    EXPECT_EQ(men.mf_arithmetic_mean, (std::vector<float>{9.0f, 0.0f, 9.0f}));
    EXPECT_FLOAT_EQ(men.mf_geometric_mean[0], 9.0f);
    EXPECT_EQ(women.mf_arithmetic_mean[1], 14.5f);
    EXPECT_FLOAT_EQ(women.mf_geometric_mean[1], static_cast<float>(std::sqrt(28.0 * 3.0) - 1.0));
    EXPECT_FLOAT_EQ(total.mf_arithmetic_mean[2], (9.0f + 27.0f + 2.0f) / 3.0f);
    EXPECT_FLOAT_EQ(total.mf_geometric_mean[2],
                    static_cast<float>(
                        std::exp((std::log(10.0) + std::log(28.0) + std::log(3.0)) / 3.0) - 1.0));
    // Counts by class: 0 | 1-9 | 10+, rows of cells 0, 1 and all ages.
    EXPECT_EQ(men.mf_count_freq, (std::vector<std::int32_t>{1, 1, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(women.mf_count_freq, (std::vector<std::int32_t>{0, 0, 0, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(total.mf_count_freq, (std::vector<std::int32_t>{1, 1, 0, 0, 1, 1, 1, 2, 1}));
    // Tables are cleared for the next examination.
    EXPECT_EQ(m.tables.examined[2][2], 0);
    EXPECT_EQ(m.tables.mf_count_sum[1][1], 0.0f);
}

// A density so high that its smear count is beyond every whole number still
// counts as the largest count, in the last class: the heaviest infections are
// never counted mf-negative, whatever the smear type.
TEST_F(Survey, TheHeaviestInfectionsCountInTheLastClass) {
    struct Case {
        int type;
        float param1;
    };
    for (const Case c : {Case{0, 0.0f}, Case{1, 0.0f}, Case{2, 0.0f}, Case{4, 0.0f}, Case{5, 0.0f},
                         Case{6, 1.0f}, Case{7, 1.0f}}) {
        SCOPED_TRACE(c.type);
        Model model;
        make_minimal_model(model);
        model.run = m.run;
        model.run.smear_count_dist.type = c.type;
        model.run.smear_count_dist.param1 = c.param1;
        ScratchDir here;
        set_up_in(model, here);
        model.clock.now = 48;
        for (const float density : {1e12f, 1e30f, 3e38f}) {
            const PersonId id = add_person(model, kMen, 48 * 10);
            model.population[id].mf_density = density;
        }
        model.clock.month = 12;
        model.clock.now = 48;
        set_month_flags(model);
        update_hosts(model);
        close_examination(model);
        std::FILE* f = test::open_crude_so_far(model);
        CrudeHeader h;
        SurveyRecord r;
        ASSERT_EQ(read_header(f, h), ReadStatus::ok);
        ASSERT_EQ(read_record(f, h, r), ReadStatus::ok);
        std::fclose(f);
        EXPECT_EQ(r.sex[0].mf_positive[0], 3);
        EXPECT_EQ(r.sex[0].mf_count_freq[2], 3);  // class 10+ of age class 0
    }
}

// Disease is counted by the examination whatever the smear; "with mf" only
// when the smear is positive.
TEST_F(Survey, DiseaseAndDiseaseWithMf) {
    set_up_in(m, dir);
    m.clock.now = 48;
    auto diseased = [&](PersonId id, bool lymphoedema, bool hydrocele) {
        Person& p = m.population[id];
        PersonDetails& d = m.population.details_of(id);
        d.lymphoedema_threshold = d.hydrocele_threshold = 1.0f;
        p.lymphoedema_damage = lymphoedema ? 5.0f : 0.0f;
        p.hydrocele_damage = hydrocele ? 5.0f : 0.0f;
    };
    diseased(person(kMen, 10, 10.0f), true, true);     // count 9
    diseased(person(kMen, 10, 0.0f), true, true);      // count 0
    diseased(person(kMen, 30, 0.0f), false, true);     // count 0
    diseased(person(kWomen, 30, 30.0f), true, false);  // count 27
    diseased(person(kWomen, 30, 0.0f), false, false);  // count 0
    survey_month(12);

    const SurveyRecord r = last_record();
    const SexBlock& men = r.sex[0];
    const SexBlock& women = r.sex[1];
    EXPECT_EQ(men.lymphoedema, (std::vector<std::int32_t>{2, 0, 2}));
    EXPECT_EQ(men.lymphoedema_and_mf, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(men.hydrocele, (std::vector<std::int32_t>{2, 1, 3}));
    EXPECT_EQ(men.hydrocele_and_mf, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(women.lymphoedema, (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_EQ(women.lymphoedema_and_mf, (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_EQ(women.hydrocele, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(r.sex[2].lymphoedema_and_mf, (std::vector<std::int32_t>{1, 1, 2}));
}

// The examined flag marks those examined in this month's survey (the month's
// worm acquisition, antigen tests and pre-TAS read it): set by the
// examination, gone by the next host update, and not set for a person the
// survey leaves out (outside the cohort of the first survey).
TEST_F(Survey, TheExaminedFlagMarksThoseExaminedThisMonth) {
    m.run.cohort_mode = 1;
    set_up_in(m, dir);
    const PersonId first = person(kWomen, 30, 10.0f);
    survey_month(12);
    EXPECT_TRUE(m.population[first].has(kExaminedNow));
    const PersonId later = person(kWomen, 30, 10.0f);
    survey_month(13);
    EXPECT_FALSE(m.population[first].has(kExaminedNow));
    EXPECT_FALSE(m.population[later].has(kExaminedNow));
    survey_month(24);
    EXPECT_TRUE(m.population[first].has(kExaminedNow));
    EXPECT_FALSE(m.population[later].has(kExaminedNow));  // not in the cohort
}

TEST_F(Survey, PositiveFlagMarksOnlyTheLatestExaminationMonth) {
    set_up_in(m, dir);
    m.clock.now = 48;
    const PersonId p = person(kMen, 10, 10.0f);
    survey_month(12);
    EXPECT_TRUE(m.population[p].has(kMfPositive));
    EXPECT_TRUE(m.population[p].has(kExaminedNow));
    m.population[p].mf_density = 0.0f;
    survey_month(24);
    EXPECT_FALSE(m.population[p].has(kMfPositive));
}

// Every examined person's smear is drawn with that person's mean; the record
// of the run-control file stays as read.
TEST_F(Survey, TheSmearRecordAsReadIsLeftAlone) {
    for (const int type : {2, 3, 4, 7}) {
        SCOPED_TRACE(type);
        ScratchDir d;
        Model fresh;
        make_minimal_model(fresh);
        fresh.run.n_surveys = 1;
        fresh.run.survey_month = {12};
        fresh.run.n_months = 30;
        DiscreteDistribution& smear = fresh.run.smear_count_dist;
        smear.type = type;
        smear.param1 = 5.0f;
        smear.param2 = 0.25f;
        set_up_in(fresh, d);
        fresh.clock.now = 48;
        for (const float density : {10.0f, 40.0f, 0.0f}) {
            const PersonId id = add_person(fresh, kMen, 48 * 10);
            fresh.population[id].mf_density = density;
        }
        fresh.clock.month = 12;
        set_month_flags(fresh);
        update_hosts(fresh);
        EXPECT_EQ(fresh.tables.examined[0][0], 3);
        EXPECT_EQ(smear.type, type);
        EXPECT_EQ(smear.mean, 0.0f);
        EXPECT_EQ(smear.param1, 5.0f);
        EXPECT_EQ(smear.param2, 0.25f);
    }
}

TEST(SurveyCohort, CohortModesAtTheFirstAndALaterSurvey) {
    struct Case {
        int mode;
        int first_examined;  // of a positive, a negative and nobody else
        int later_examined;  // the two again and a newcomer
    };
    const Case cases[] = {
        {0, 2, 3},  // everybody, always
        {1, 2, 2},  // the first survey's persons
        {2, 2, 1},  // the first survey's positives
        {3, 1, 1},  // only positives counted at the first survey, followed after
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDir d;
        Model fresh;
        make_minimal_model(fresh);
        fresh.run.cohort_mode = c.mode;
        fresh.run.n_surveys = 2;
        fresh.run.survey_month = {12, 24};
        fresh.run.n_months = 30;
        set_up_in(fresh, d);
        fresh.clock.now = 48;
        const PersonId pos = add_person(fresh, kMen, 48 * 10 - 48);
        fresh.population[pos].mf_density = 10.0f;
        add_person(fresh, kMen, 48 * 10 - 48);
        fresh.clock.month = 12;
        fresh.clock.now = 48;
        set_month_flags(fresh);
        update_hosts(fresh);
        EXPECT_EQ(fresh.tables.examined[0][0], c.first_examined);
        close_examination(fresh);
        add_person(fresh, kMen, 48 * 5);          // a newcomer after the first survey
        fresh.population[pos].mf_density = 0.0f;  // negative at the later survey
        fresh.clock.month = 24;
        fresh.clock.now = 96;
        set_month_flags(fresh);
        update_hosts(fresh);
        EXPECT_EQ(fresh.tables.examined[0][0], c.later_examined);
    }
}

}  // namespace
}  // namespace kes
