#include "model/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "support/crude_records.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::records_of;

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
    EXPECT_EQ(m.population.persons[1201].id(), dead);
    std::uint32_t worms = 0;
    for (const Person& p : m.population.persons)
        worms += m.population.n_female_worms(p.id()) + m.population.n_male_worms(p.id());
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

// A run of 300 persons over 200 months with births, deaths, worms that die
// and mature, both immunities, mating, two surveys and a round between them.
void make_busy_run(Model& m) {
    make_minimal_model(m);
    Parameters& p = m.params;
    p.warmup_infection_rate = 4.0f;
    p.mating_required = 1;
    p.worm_lifespan_dist.type = 2;  // exponential, mean 2 years
    p.worm_lifespan_dist.mean = 2.0f;
    p.worm_lifespan_dist.upper = 50.0f;
    p.mf_production_dist.type = 1;  // uniform, mean 1
    p.mf_production_dist.upper = 10.0f;
    p.worm_immunity_on = 1;
    p.worm_immunity_fn = ResponseFunction{2, 0.01f, 0.8f, 0.0f, 0.0f, 0};
    p.larval_immunity_on = 1;
    p.larval_immunity_fn = ResponseFunction{2, 0.0005f, 0.9f, 0.0f, 0.0f, 0};
    m.run.n_months = 200;
    m.run.initial_count = {std::vector<int>{100, 50}, std::vector<int>{100, 50}};
    m.run.n_surveys = 2;
    m.run.survey_month = {130, 170};
    DrugProfile drug = lethal_drug(1);
    drug.kill_p_full = 0.0f;
    drug.kill_p_none = 0.0f;
    drug.kill_dist.mean = 0.6f;
    m.drugs.n_drugs = 1;
    m.drugs.drugs = {drug};
    m.drugs.drug_slot = {1};
    m.run.n_rounds = 1;
    m.run.round_month = {150};
    m.run.round_coverage = {0.7f};
    m.run.round_drug = {1};
    m.run.round_selective = {0};
}

// The run's loop does next month's host update in the pass of this month's
// worm acquisition wherever the two commute: the state at the end is that of
// the reference month, each step a pass of its own, and so are the outputs.
TEST(RunDriver, RunMonthsEndInTheStateOfTheReferenceMonths) {
    Model fused, reference;
    make_busy_run(fused);
    make_busy_run(reference);
    ScratchDir fused_dir, reference_dir;
    set_up_in(fused, fused_dir, 77);
    set_up_in(reference, reference_dir, 77);
    run_months(fused);
    run_reference_months(reference);

    EXPECT_EQ(fused.random.state, reference.random.state);
    EXPECT_EQ(fused.infectivity, reference.infectivity);
    EXPECT_EQ(fused.birth_rate, reference.birth_rate);
    const Population& a = fused.population;
    const Population& b = reference.population;
    ASSERT_EQ(a.n_persons(), b.n_persons());
    ASSERT_GT(a.n_persons(), 250u);
    std::size_t worms = 0;
    for (std::size_t i = 0; i < a.persons.size(); ++i) {
        SCOPED_TRACE(i);
        const Person& p = a.persons[i];
        const Person& q = b.persons[i];
        ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0);  // every field, the census too
        ASSERT_EQ(a.census(p), b.census(q));
        const auto fp = a.female_worms(p.id()), fq = b.female_worms(q.id());
        const auto mp = a.male_worms(p.id()), mq = b.male_worms(q.id());
        ASSERT_EQ(fp.size(), fq.size());
        ASSERT_EQ(mp.size(), mq.size());
        ASSERT_EQ(std::memcmp(fp.data(), fq.data(), fp.size_bytes()), 0);
        ASSERT_EQ(std::memcmp(mp.data(), mq.data(), mp.size_bytes()), 0);
        worms += fp.size() + mp.size();
    }
    EXPECT_GT(worms, 300u);
    EXPECT_EQ(records_of(fused.base_name + ".kof").size(), 2u);
    EXPECT_TRUE(test::read_file(fused.base_name + ".kof") ==
                test::read_file(reference.base_name + ".kof"));
}

}  // namespace
}  // namespace kes
