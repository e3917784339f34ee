#include "model/run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::lethal_drug;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

TEST(RunDriver, RunNames) {
    struct Case {
        const char* arg;
        const char* base;
        const char* control;
    };
    const Case cases[] = {
        {"test", "test", "test.kif"},
        {"run7", "run7", "run7.kif"},
        {"run7.txt", "run7", "run7.txt"},
        {"run.b.kof", "run", "run.b.kof"},
        {".x", "", ".x"},
        {"runs/a", "runs/a", "runs/a.kif"},
        {"./runs/a", "./runs/a", "./runs/a.kif"},
        {"../v1.2/a.kif", "../v1.2/a", "../v1.2/a.kif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const RunNames n = run_names(c.arg);
        EXPECT_EQ(n.base_name, c.base);
        EXPECT_EQ(n.control_file, c.control);
    }
}

// Reads back the survey records of a finished run.
std::vector<SurveyRecord> records_of(const std::string& path) {
    std::vector<SurveyRecord> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    CrudeHeader h;
    if (read_header(f, h) == ReadStatus::ok) {
        SurveyRecord r;
        while (read_record(f, h, r) == ReadStatus::ok) out.push_back(r);
    }
    std::fclose(f);
    return out;
}

// One month in which a person dies, children are born and acquire worms, a
// survey is held and a lethal round treats everybody: the survey sees the
// population before treatment, the dead person's record serves the first
// newborn, and the round reaches the newborns.
TEST(RunDriver, OrderOfWorkWithinAMonth) {
    Model m;
    make_minimal_model(m);
    m.params.warmup_infection_rate = 600.0f;
    m.drugs.n_drugs = 1;
    m.drugs.drugs = {lethal_drug(1)};
    m.drugs.drug_slot = {1};
    m.run.compliance_mode = 2;
    m.run.n_rounds = 1;
    m.run.round_month = {0};
    m.run.round_coverage = {1.0f};
    m.run.round_drug = {1};
    m.run.round_selective = {0};
    m.run.n_surveys = 1;
    m.run.survey_month = {0};
    ScratchDir dir;
    set_up_in(m, dir);
    const PersonId dead = add_person(m, kMen, 48 * 30, 0);
    const PersonId carrier = add_person(m, kMen, 48 * 30);
    m.population.add_worm(carrier, FemaleWorm{-10, 900, 1.0f});
    for (int i = 0; i < 1200; ++i) add_person(m, kWomen, 48 * 30);

    run_months(m);

    const std::vector<SurveyRecord> records = records_of(m.base_name + ".kof");
    ASSERT_EQ(records.size(), 1u);
    const SexBlock& total = records[0].sex[2];
    EXPECT_EQ(total.examined[2], 1201);  // the dead man is gone before the survey
    EXPECT_EQ(total.with_worms[2], 1);   // and the survey precedes treatment
    EXPECT_EQ(records[0].time, 2000 * 12);
    EXPECT_NEAR(m.birth_rate, 1200 * 0.2, 0.01);  // 1200 women, not the dead man

    const std::uint32_t born = m.population.n_persons() - 1201;
    ASSERT_GT(born, 0u);
    EXPECT_EQ(m.population.list[1201], dead);
    std::uint32_t worms = 0;
    for (const kes::PersonId id : m.population.list)
        worms += m.population.n_female_worms(id) + m.population.n_male_worms(id);
    EXPECT_EQ(worms, 0u);  // newborns acquired worms this month, and the round killed them
    EXPECT_TRUE(check_invariants(m.population));
}

TEST(RunDriver, TheLoopRunsFromMonthZeroToTheLastMonthIncluded) {
    for (int n_months : {0, 120}) {
        SCOPED_TRACE(n_months);
        Model m;
        make_minimal_model(m);
        m.run.n_months = n_months;
        m.run.n_surveys = 1;
        m.run.survey_month = {n_months};
        ScratchDir dir;
        set_up_in(m, dir);
        run_months(m);
        EXPECT_EQ(m.clock.month, n_months + 1);
        EXPECT_EQ(m.clock.now, 4 * (n_months + 1));
        const std::vector<SurveyRecord> records = records_of(m.base_name + ".kof");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].time, 2000 * 12 + n_months);
    }
}

}  // namespace
}  // namespace kes
