/*
 * Checks how a person comes to carry worms, from the yearly inoculation rate down to the worms in
 * the store. Tests set parameters on a minimal model, set it up in a scratch directory, place the
 * clock and then run the inoculation step, the acquisition of one person, the pass over the
 * population or the bare rate calculation. Expected values follow from a clock of 4 ticks a month,
 * 48 a year. Numbers of worms are random, so tests compare them with zero or a low bound, while
 * rates, immunity and the times of fixed periods are compared with computed values.
 */
#include "model/transmission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "system/fatal.h"

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// Set-up in the scratch directory is left to each test, so that it can change parameters first;
// state such as the inoculation rate is assigned afterwards.
class Transmission : public ::testing::Test {
protected:
    void SetUp() override { make_minimal_model(m); }
    // Month and tick must move together: month 10 is tick 40.
    void at_month(int month) {
        m.clock.month = month;
        m.clock.now = 4 * month;
    }
    Model m;
    ScratchDir dir;
};

TEST_F(Transmission, InoculationRateFollowsInfectivityAndVectorControl) {
    set_up_in(m, dir);
    m.infectivity = 0.5f;
    compute_inoculation(m);
    // The product is 6 a year at infectivity 0.5.
    EXPECT_FLOAT_EQ(m.inoculation_rate, 12.0f * 0.01f * 100.0f * 0.5f);
    m.run.vc_factor = {0.2f, 0.0f};
    // Index 1 selects the factor 0, so the rate of 6 must drop to exactly 0.
    m.calendar.vc_index = 1;
    m.flags.vector_control_now = 1;
    compute_inoculation(m);
    EXPECT_EQ(m.inoculation_rate, 0.0f);
}

TEST_F(Transmission, TheWarmupRateHoldsUntilMonth120) {
    // With a warm-up rate of 0, a worm at month 119 could come only from the inoculation rate,
    // which must not be in use yet.
    m.params.warmup_infection_rate = 0.0f;
    set_up_in(m, dir);
    m.inoculation_rate = 2000.0f;  // would give about 170 worms a month
    const PersonId id = add_person(m, kMen, 480);
    at_month(119);
    acquire_worms(m, m.population[id], m.clock.now - m.population[id].birth_time);
    EXPECT_EQ(m.population.n_female_worms(id) + m.population.n_male_worms(id), 0u);
    at_month(120);
    acquire_worms(m, m.population[id], m.clock.now - m.population[id].birth_time);
    EXPECT_GT(m.population.n_female_worms(id) + m.population.n_male_worms(id), 50u);
}

TEST_F(Transmission, NewWormsEnterWithinTheMonthAndCountFromEntry) {
    m.params.warmup_infection_rate = 600.0f;
    // Half a year is 24 ticks and the lifespan of two years is 96. At 600 worms a year about 50
    // arrive in the month, enough to expect both sexes.
    m.params.prepatent_dist = test::fixed(0.5f);  // 24 ticks
    m.params.worm_lifespan_dist = test::fixed(2.0f);
    m.params.mf_production_scale = 3.0f;
    set_up_in(m, dir);
    at_month(10);
    const PersonId id = add_person(m, kWomen, 480);
    acquire_worms(m, m.population[id], 480);
    ASSERT_GT(m.population.n_female_worms(id), 0u);
    ASSERT_GT(m.population.n_male_worms(id), 0u);
    for (const FemaleWorm& w : m.population.female_worms(id)) {
        EXPECT_GE(w.mature_time, 40 + 24);
        EXPECT_LE(w.mature_time, 40 + 24 + 4);
        // The lifespan runs from entry, not from maturity: 96 ticks less the 24 before maturity
        // leaves 72.
        EXPECT_EQ(w.death_time - w.mature_time, 72);
        EXPECT_EQ(w.mf_rate, 3.0f);
    }
}

// A worm rate beyond any infection, as a product of input values can give,
// is refused before a worm is made: worms would otherwise arrive without end
// within the month. The message names the factors of the rate.
TEST_F(Transmission, AWormRateBeyondAnyInfectionIsRefused) {
    for (const double rate : {2e6, 1e30, static_cast<double>(INFINITY)}) {
        SCOPED_TRACE(rate);
        Model model;
        make_minimal_model(model);
        model.run.parameter_file = "params.txt";
        model.params.warmup_infection_rate = static_cast<float>(rate);
        ScratchDir here;
        set_up_in(model, here);
        model.clock.month = 10;
        model.clock.now = 40;
        const PersonId id = add_person(model, kMen, 480);
        // Taken after the person is made, so that a difference later can come only from the
        // refused acquisition.
        const std::uint32_t state = model.random.state;
        std::string message;
        try {
            acquire_worms(model, model.population[id], 480);
        } catch (const Fatal& e) {
            message = e.what();
        }
        // A search from position 0 that must return 0 tests for a prefix. If nothing is thrown the
        // message stays empty and this fails too.
        EXPECT_EQ(message.rfind("\nparams.txt: a person's rate of acquiring worms reached ", 0), 0u)
            << message;
        EXPECT_NE(message.find(" a year in month 10, more than the 1e+06 that any infection "
                               "stays below; it is the warm-up infection rate "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(" (data line 3) x the age exposure 1 (data line 5) x the exposure 1 "
                               "(the exposure distribution)\n"),
                  std::string::npos)
            << message;
        EXPECT_EQ(model.random.state, state);  // no draw made
        EXPECT_EQ(model.population.n_female_worms(id) + model.population.n_male_worms(id), 0u);
    }
}

// Maturity and death of a worm whose periods reach beyond the tick clock
// come at its end rather than wrap around to the past.
TEST_F(Transmission, PeriodsBeyondTheTickClockEndAtItsLastTick) {
    m.params.warmup_infection_rate = 600.0f;
    m.params.prepatent_dist = test::fixed(1e30f);
    m.params.worm_lifespan_dist = test::fixed(1e9f);  // 4.8e10 ticks
    set_up_in(m, dir);
    at_month(10);
    const PersonId id = add_person(m, kWomen, 480);
    acquire_worms(m, m.population[id], 480);
    ASSERT_GT(m.population.n_female_worms(id), 0u);
    for (const FemaleWorm& w : m.population.female_worms(id)) {
        EXPECT_EQ(w.mature_time, std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(w.death_time, std::numeric_limits<std::int32_t>::max());
    }
}

TEST_F(Transmission, StrongLarvalImmunityBlocksWormsButStillGrows) {
    m.params.larval_immunity_on = 1;
    m.params.larval_immunity_fn = ResponseFunction{0, 1.0f, 0, 0, 0, 0};  // effect 1 always
    set_up_in(m, dir);
    m.inoculation_rate = 2000.0f;
    // Past month 120, so the inoculation rate applies and not the warm-up rate.
    at_month(130);
    const PersonId id = add_person(m, kMen, 480);
    m.population[id].larval_immunity = 4.0f;
    acquire_worms(m, m.population[id], 480);
    EXPECT_EQ(m.population.n_female_worms(id) + m.population.n_male_worms(id), 0u);
    // Half of the old immunity remains and the full larval rate is added, though no worm got in: 4
    // x 0.5 + 2000 = 2002.
    EXPECT_EQ(m.population[id].larval_immunity, 4.0f * 0.5f + 2000.0f);
}

// Larval immunity blocks every worm where its effect is above 0.999, and the
// share 1 - effect of them up to it (0.999 itself included).
TEST_F(Transmission, LarvalImmunityBlocksEveryWormOnlyAboveAnEffectOf0999) {
    set_up_in(m, dir);
    const PersonId id = add_person(m, kMen, 480);
    struct Case {
        float effect;
        bool blocked;
    };
    // The middle case pins the precision of the comparison: 0.999f widened to double is slightly
    // above 0.999, so comparing it with the double constant would block it. At 0.999 the worm rate
    // is about 1000 x 0.5 x 0.001 = 0.5.
    for (const Case c : {Case{0.9989f, false}, Case{0.999f, false}, Case{0.9991f, true}}) {
        SCOPED_TRACE(c.effect);
        AcquisitionMonth am;
        am.inoculation_rate = 1000.0;
        am.establishment_ratio = 0.5;
        am.larval_immunity_on = true;
        am.larval_immunity = resolve_response(ResponseFunction{0, c.effect, 0, 0, 0, 0});
        Person& p = m.population[id];
        p.exposure = 1.0f;
        p.larval_immunity = 1.0f;
        const InfectionRates r = infection_rates(am, p, 1.0);
        // Blocking acts on worms alone; the larval rate stays whole in each case.
        EXPECT_EQ(r.larvae, 1000.0f);
        EXPECT_EQ(r.worms, c.blocked ? 0.0f
                                     : static_cast<float>(1000.0 * 0.5 *
                                                          (1.0 - static_cast<double>(c.effect))));
    }
}

TEST_F(Transmission, OnlyExaminedPersonsFeedTheForceOfInfectionTables) {
    m.params.establishment_ratio = 0.5f;
    set_up_in(m, dir);
    m.inoculation_rate = 10.0f;
    at_month(130);
    const PersonId seen = add_person(m, kWomen, 48 * 30);
    add_person(m, kWomen, 48 * 30);
    // The other woman has the same sex and age but lacks this flag, so her rates must not show in
    // the entries checked below.
    m.population[seen].set(kExaminedNow);
    acquisition_pass(m);
    EXPECT_EQ(m.tables.foi_larvae[kWomen][1], 10.0f);
    // Larvae times the establishment ratio: 10 x 0.5 = 5.
    EXPECT_EQ(m.tables.foi_worms[kWomen][1], 5.0f);
    EXPECT_EQ(m.tables.foi_larvae[kWomen][0], 0.0f);
    // In the warm-up an examined person adds its worm rate and no larvae.
    for (auto& v : m.tables.foi_larvae) std::fill(v.begin(), v.end(), 0.0f);
    // The tables accumulate; without clearing, the 5 from month 130 would be added to the warm-up
    // value.
    for (auto& v : m.tables.foi_worms) std::fill(v.begin(), v.end(), 0.0f);
    m.params.warmup_infection_rate = 3.0f;
    at_month(50);
    acquire_worms(m, m.population[seen], m.clock.now - m.population[seen].birth_time);
    EXPECT_EQ(m.tables.foi_larvae[kWomen][1], 0.0f);
    // The warm-up rate is already a rate of worms, so the establishment ratio of 0.5 does not
    // reduce it to 1.5.
    EXPECT_EQ(m.tables.foi_worms[kWomen][1], 3.0f);
}

TEST_F(Transmission, PersonsBornLaterThisMonthAcquireNothingYet) {
    // About 500 worms are expected in a month, so a count of zero cannot be put down to chance.
    m.params.warmup_infection_rate = 6000.0f;
    set_up_in(m, dir);
    at_month(10);
    const PersonId now_born = add_person(m, kMen, 0);
    // A negative age puts the birth 2 ticks ahead of the clock, still within this month of 4
    // ticks.
    const PersonId later = add_person(m, kMen, -2);
    acquisition_pass(m);
    EXPECT_GT(m.population.n_female_worms(now_born) + m.population.n_male_worms(now_born), 0u);
    EXPECT_EQ(m.population.n_female_worms(later) + m.population.n_male_worms(later), 0u);
}

}  // namespace
}  // namespace kes
