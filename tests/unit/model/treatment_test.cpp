#include "model/treatment.h"

#include <gtest/gtest.h>

#include "model/host_update.h"

#include <vector>

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::lethal_drug;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// A model with one drug and one round at month 0 with the given coverage.
void one_round_model(Model& t, const DrugProfile& drug, int compliance_mode, float coverage,
                     int selective, const ScratchDir& dir) {
    // The drug and the round are written on top of the minimal model, and set_up_in comes last so
    // that it works on the finished input. Persons are added by the caller afterwards. Drug
    // numbers start at 1: round_drug 1 means the first entry of drugs.
    make_minimal_model(t);
    t.drugs.n_drugs = 1;
    t.drugs.drugs = {drug};
    t.drugs.drug_slot = {1};
    t.run.compliance_mode = compliance_mode;
    t.run.n_rounds = 1;
    t.run.round_month = {0};
    t.run.round_coverage = {coverage};
    t.run.round_drug = {1};
    t.run.round_selective = {selective};
    set_up_in(t, dir);
}

TEST(Treatment, WhoIsTreated) {
    struct Case {
        const char* name;
        int compliance_mode;
        float coverage;
        int selective;
        std::vector<bool>
            treated;  // persons with compliance 0.2, 0.4, 0.6, 0.8; the first two mf-positive
    };
    // Under mode 2 a person is treated when his compliance lies below the coverage: 0.7 takes in
    // 0.2, 0.4 and 0.6 but not 0.8. In the selective case the coverage of 0.1 lies below
    // everyone's compliance and yet both positives are treated, so there compliance does not
    // count. At 0.001 the round is off even for them.
    const Case cases[] = {
        {"mode 2 treats those below the coverage", 2, 0.5f, 0, {true, true, false, false}},
        {"any other mode acts as mode 2", 7, 0.7f, 0, {true, true, true, false}},
        {"a selective round treats the positives", 2, 0.1f, 1, {true, true, false, false}},
        {"coverage 0.001 or less treats nobody, selective or not",
         0,
         0.001f,
         1,
         {false, false, false, false}},
        {"mode 0 at coverage 1 treats everybody", 0, 1.0f, 0, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model t;
        one_round_model(t, lethal_drug(1), c.compliance_mode, c.coverage, c.selective, dir);
        std::vector<PersonId> ids;
        const float compliance[] = {0.2f, 0.4f, 0.6f, 0.8f};
        for (int i = 0; i < 4; ++i) {
            const PersonId id = add_person(t, kMen, 480);
            // Overwrites the person's own value, so that the outcome depends on the case and not
            // on chance.
            t.population.details_of(id).compliance = compliance[i];
            if (i < 2) t.population[id].set(kMfPositive);
            // One male worm marks each person: it would live until tick 900, so it can be missing
            // only through treatment. This needs lethal_drug(1), as the drug made with 0 spares
            // males.
            t.population.add_worm(id, MaleWorm{0, 900});
            ids.push_back(id);
        }
        treatment_round(t);
        EXPECT_EQ(t.calendar.round_index, 1);  // also when nobody was treated
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.population.n_male_worms(ids[i]) == 0, c.treated[i]);
        }
    }
}

TEST(Treatment, DrugEffectsOnWormsAndMf) {
    struct Case {
        const char* name;
        DrugProfile drug;
        int females_left, males_left;
        float mf_rate, mf_density;
    };
    DrugProfile females_only = lethal_drug(0);
    DrugProfile no_kill = lethal_drug(1);
    // kill_p_full is the chance that all worms die and kill_p_none the chance that none does. With
    // 0 and 1 the outcome is certain.
    no_kill.kill_p_full = 0.0f;
    no_kill.kill_p_none = 1.0f;
    no_kill.fecundity_p_full = 1.0f;  // production stops
    // With neither a full kill nor none possible, the fraction of mf killed comes from the
    // distribution, fixed at 0.25, and a density of 10 becomes 10 * 0.75 = 7.5.
    no_kill.mf_kill_p_full = 0.0f;
    no_kill.mf_kill_p_none = 0.0f;
    no_kill.mf_kill_dist = test::fixed(0.25f);
    const Case cases[] = {
        {"full kill, males too", lethal_drug(1), 0, 0, 1.0f, 0.0f},
        {"full kill, females only", females_only, 0, 2, 1.0f, 0.0f},
        {"no kill, fecundity reduction 1, partial mf kill", no_kill, 3, 2, 0.0f, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model t;
        one_round_model(t, c.drug, 2, 1.0f, 0, dir);
        const PersonId id = add_person(t, kMen, 480);
        for (int i = 0; i < 3; ++i) t.population.add_worm(id, FemaleWorm{0, 900, 1.0f});
        for (int i = 0; i < 2; ++i) t.population.add_worm(id, MaleWorm{0, 900});
        t.population[id].mf_density = 10.0f;
        treatment_round(t);
        const Population& pop = t.population;
        EXPECT_EQ(static_cast<int>(pop.n_female_worms(id)), c.females_left);
        EXPECT_EQ(static_cast<int>(pop.n_male_worms(id)), c.males_left);
        // Reached only in the last case; in the first two no female is left and the expected rate
        // is not looked at.
        for (const FemaleWorm& w : pop.female_worms(id)) EXPECT_EQ(w.mf_rate, c.mf_rate);
        EXPECT_EQ(pop[id].mf_density, c.mf_density);
    }
}

// The host update may skip a person's worm walk while nothing can have died
// or matured; a treatment between two updates changes the worms all the same.
TEST(Treatment, TheNextHostUpdateSeesTheWormsThatTreatmentLeft) {
    ScratchDir dir;
    Model t;
    one_round_model(t, lethal_drug(1), 2, 1.0f, 0, dir);
    // With an effect of 0 the immunity changes nothing else and serves as a count of the worms
    // that the update saw: three worms raise it from 0 to 3.
    t.params.worm_immunity_on = 1;
    t.params.worm_immunity_fn = ResponseFunction{0, 0.0f, 0, 0, 0, 0};  // no effect
    t.clock.month = 30;
    t.clock.now = 120;
    const PersonId id = add_person(t, kMen, 480);
    for (int i = 0; i < 2; ++i) t.population.add_worm(id, FemaleWorm{0, 900, 5.0f});
    t.population.add_worm(id, MaleWorm{0, 900});
    update_hosts(t);  // walks: 3 mature worms, production 10, nothing changes before tick 900
    // These two assertions make sure the first update did count the worms, so that the zero
    // further down is the work of the treatment.
    ASSERT_EQ(t.population[id].mf_density, 10.0f);
    ASSERT_EQ(t.population[id].worm_immunity, 3.0f);
    // The round is planned for month 0 and the clock stands at month 30: treatment_round carries
    // out the round at round_index and leaves the timing to its caller.
    treatment_round(t);
    ASSERT_EQ(t.population.n_female_worms(id) + t.population.n_male_worms(id), 0u);
    t.clock.month = 31;
    t.clock.now = 124;
    update_hosts(t);
    EXPECT_EQ(t.population[id].mf_density, 0.0f);
    // Halved, 3 becomes 1.5. An update that still used its earlier count of three worms would
    // arrive at 1.5 + 3 = 4.5, and at a density of 10.
    EXPECT_EQ(t.population[id].worm_immunity, 3.0f * 0.5f);  // decay, and no worm adds to it
}

// Temporary sterilisation: a surviving female makes no mf in the host
// updates of exactly the drug's months without mf, then at her rate again,
// and counts as a mature worm all the while; a worm that comes after the
// treatment is not sterile, and a shorter sterility does not cut a longer
// one short.
TEST(Treatment, ASterileFemaleMakesNoMfForExactlyItsMonthsThenHerRateAgain) {
    ScratchDir dir;
    Model t;
    DrugProfile drug = lethal_drug(1);
    drug.kill_p_full = 0.0f;
    drug.kill_p_none = 1.0f;  // no worm dies
    drug.mf_kill_p_full = 0.0f;
    drug.mf_kill_p_none = 1.0f;
    drug.sterile_months = 3;
    one_round_model(t, drug, 2, 1.0f, 0, dir);
    t.clock.month = 30;
    t.clock.now = 120;
    const PersonId id = add_person(t, kMen, 480);
    for (int i = 0; i < 2; ++i) t.population.add_worm(id, FemaleWorm{0, 900, 5.0f});
    t.population.add_worm(id, MaleWorm{0, 900});
    update_hosts(t);
    ASSERT_EQ(t.population[id].mf_output(), 10.0f);
    treatment_round(t);  // month 30: sterile in months 31, 32 and 33
    for (const FemaleWorm& w : t.population.female_worms(id)) {
        EXPECT_EQ(w.mf_rate, 5.0f);
        EXPECT_EQ(w.sterile_until, sterility_end(120, 3));
        EXPECT_EQ(w.sterile_until, 136);
    }
    const auto month = [&](int m) {
        t.clock.month = m;
        t.clock.now = 4 * m;
        update_hosts(t);
        return t.population[id].mf_output();
    };
    EXPECT_EQ(month(31), 0.0f);
    EXPECT_EQ(t.population[id].mature_worms(), 3);
    // A worm that matures after the treatment makes its mf at once.
    t.population.add_worm(id, FemaleWorm{128, 900, 1.0f});
    EXPECT_EQ(month(32), 1.0f);
    EXPECT_EQ(month(33), 1.0f);
    EXPECT_EQ(t.population[id].mature_worms(), 4);
    EXPECT_EQ(month(34), 11.0f);
    EXPECT_EQ(month(35), 11.0f);

    // A drug of 1 month given in month 40 to a female sterile until month 45
    // leaves her sterile until then.
    t.drugs.drugs[0].sterile_months = 5;
    t.clock.month = 40;
    t.clock.now = 160;
    t.calendar.round_index = 0;
    treatment_round(t);  // until month 46
    t.drugs.drugs[0].sterile_months = 1;
    t.clock.month = 41;
    t.clock.now = 164;
    t.calendar.round_index = 0;
    treatment_round(t);
    for (const FemaleWorm& w : t.population.female_worms(id))
        EXPECT_EQ(w.sterile_until, sterility_end(160, 5));
    EXPECT_EQ(month(45), 0.0f);
    EXPECT_EQ(month(46), 11.0f);
}

TEST(Treatment, RememberedEffectsAreReusedWhileWormDrawsAreNew) {
    Model m;
    make_minimal_model(m);
    DrugProfile drug = lethal_drug(1);
    // Without a full kill the fraction is drawn between 0 and 1, so that both a remembered value
    // and a survivor can be told from a fixed outcome.
    drug.kill_p_full = 0.0f;
    drug.kill_dist.type = 1;  // uniform with mean 0.5
    drug.kill_dist.mean = 0.5f;
    drug.kill_dist.upper = 1.0f;
    m.drugs.n_drugs = 1;
    m.drugs.keep_drug_memory = 1;
    m.drugs.drugs = {drug};
    m.drugs.drug_slot = {1};
    m.run.n_drugs_used = 1;
    m.run.compliance_mode = 2;
    m.run.n_rounds = 2;
    m.run.round_month = {0, 12};
    m.run.round_coverage = {1.0f, 1.0f};
    m.run.round_drug = {1, 1};
    m.run.round_selective = {0, 0};
    ScratchDir dir;
    set_up_in(m, dir);
    const PersonId id = add_person(m, kMen, 480);
    // Gives n worms of each sex, 2n in all.
    auto give_worms = [&](int n) {
        for (int i = 0; i < n; ++i) m.population.add_worm(id, FemaleWorm{0, 900, 1.0f});
        for (int i = 0; i < n; ++i) m.population.add_worm(id, MaleWorm{0, 900});
    };
    give_worms(20);
    treatment_round(m);
    // A copy, not a reference: the last check compares it with what the memory holds after the
    // second round.
    const DrugEffects first = m.population.memory_of(id)[0];
    ASSERT_GE(first.kill_fraction, 0.0f);
    ASSERT_LE(first.kill_fraction, 1.0f);
    EXPECT_EQ(first.mf_kill_fraction, 1.0f);
    EXPECT_EQ(first.fecundity_reduction, 0.0f);

    // The second round draws exactly one uniform per worm and no effects.
    m.population.clear_worms(m.population[id]);
    // Ten of each sex make the 20 draws foretold below. Survivors of the first round had to go,
    // since each would have taken a draw of its own.
    give_worms(10);
    Random expected = m.random;
    int survivors = 0;
    // Plays the round on a copy of the stream. A worm dies when its uniform lies strictly below
    // the fraction: with 0.5, a draw of exactly 0.5 survives.
    for (int i = 0; i < 20; ++i) survivors += uniform01(expected) < first.kill_fraction ? 0 : 1;
    treatment_round(m);
    // Equal states show that exactly 20 draws were made. Drawing the kill fraction anew would have
    // moved the stream further on.
    EXPECT_EQ(m.random.state, expected.state);
    EXPECT_EQ(static_cast<int>(m.population.n_female_worms(id) + m.population.n_male_worms(id)),
              survivors);
    EXPECT_EQ(m.population.memory_of(id)[0].kill_fraction, first.kill_fraction);
}

}  // namespace
}  // namespace kes
