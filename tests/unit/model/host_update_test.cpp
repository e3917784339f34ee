#include "model/host_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "model/transmission.h"
#include "system/fatal.h"

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

class HostUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        make_minimal_model(m);
        m.clock.month = 30;
        m.clock.now = 120;
    }
    void set_up() { set_up_in(m, dir); }
    Model m;
    ScratchDir dir;
};

TEST_F(HostUpdate, APersonWhoseTimeHasComeIsRemovedBeforeAnythingElse) {
    set_up();
    const PersonId dead = add_person(m, kWomen, 48 * 30, 0);  // death_time == now
    m.population[dead].mf_density = 50.0f;
    const PersonId alive = add_person(m, kWomen, 48 * 30);
    update_hosts(m);
    EXPECT_EQ(m.population.n_persons(), 1u);
    EXPECT_EQ(m.population.list(), std::vector<PersonId>{alive});
    EXPECT_FLOAT_EQ(m.birth_rate, 0.2f);  // the dead woman adds nothing
    EXPECT_FLOAT_EQ(m.infectivity, 0.0f);
}

TEST_F(HostUpdate, DensityDecaysBeforeProductionAndAtMostAThousandthCountsAsNone) {
    set_up();
    const PersonId a = add_person(m, kMen, 480);
    const PersonId b = add_person(m, kMen, 480);
    const PersonId c = add_person(m, kMen, 480);
    m.population[a].mf_density = 0.001f;
    m.population[b].mf_density = 0.0011f;
    m.population[c].mf_density = 10.0f;
    m.population.add_worm(c, FemaleWorm{120, 500, 2.0f});  // mature now, alive
    m.population.add_worm(c, FemaleWorm{121, 500, 7.0f});  // not yet mature
    m.population.add_worm(c, FemaleWorm{0, 120, 5.0f});    // dies now
    update_hosts(m);
    EXPECT_EQ(m.population[a].mf_density, 0.0f);
    EXPECT_EQ(m.population[b].mf_density, static_cast<float>(0.0011f * 0.9));
    EXPECT_EQ(m.population[c].mf_density, 9.0f + 2.0f);
    EXPECT_EQ(m.population.n_female_worms(c), 2u);
}

TEST_F(HostUpdate, MatingRuleNeedsAMatureMale) {
    m.params.mating_required = 1;
    m.params.worm_immunity_on = 1;
    m.params.worm_immunity_fn = ResponseFunction{0, 0.0f, 0, 0, 0, 0};  // no effect
    set_up();
    const PersonId lonely = add_person(m, kMen, 480);
    const PersonId mated = add_person(m, kMen, 480);
    for (PersonId id : {lonely, mated}) m.population.add_worm(id, FemaleWorm{0, 500, 3.0f});
    m.population.add_worm(lonely, MaleWorm{121, 500});  // immature
    m.population.add_worm(mated, MaleWorm{120, 500});
    update_hosts(m);
    EXPECT_EQ(m.population[lonely].mf_density, 0.0f);
    EXPECT_EQ(m.population[mated].mf_density, 3.0f);
    // Mature females count as worms whatever the males: immunity grows by 1 and 2.
    EXPECT_EQ(m.population[lonely].worm_immunity, 1.0f);
    EXPECT_EQ(m.population[mated].worm_immunity, 2.0f);
}

TEST_F(HostUpdate, WormImmuneEffectIsTakenFromTheLevelBeforeThisMonth) {
    m.params.worm_immunity_on = 1;
    // effect = 0.1 x dose, capped at 1
    m.params.worm_immunity_fn = ResponseFunction{1, 0.1f, 0.0f, 0.0f, 0.0f, 0};
    set_up();
    const PersonId p = add_person(m, kMen, 480);
    const PersonId q = add_person(m, kMen, 480);
    m.population[p].worm_immunity = 4.0f;
    m.population[q].worm_immunity = 40.0f;  // effect 4, cut to 1
    for (PersonId id : {p, q}) {
        m.population.add_worm(id, FemaleWorm{0, 500, 10.0f});
        m.population.add_worm(id, FemaleWorm{0, 500, 10.0f});
    }
    update_hosts(m);
    EXPECT_FLOAT_EQ(m.population[p].mf_density, 0.6f * 20.0f);
    EXPECT_FLOAT_EQ(m.population[p].worm_immunity, 4.0f * 0.5f + 2.0f);
    EXPECT_EQ(m.population[q].mf_density, 0.0f);
}

// A month that reads the worm immune effect of everybody (an examination)
// and one that needs it only for those with mature worms leave the same
// densities, immunity and damage, for every kind of curve: the effect of a
// person without mature worms changes nothing.
TEST_F(HostUpdate, TheImmuneEffectOfAPersonWithoutMatureWormsChangesNothing) {
    const ResponseFunction curves[] = {
        {1, 0.1f, 0.2f, 0.0f, 0.0f, 0},    // line
        {1, -0.3f, 0.5f, 0.4f, 0.0f, 0},   // capped line
        {2, 0.002f, 0.8f, 0.0f, 0.0f, 0},  // hyperbola from 0
        {2, 0.5f, 0.9f, 0.3f, 0.0f, 0},    // hyperbola from c
        {2, 0.0f, 0.9f, 0.3f, 0.0f, 0},    // a flat one: evaluated all the same
        {3, 0.5f, 0.2f, 0.1f, 0.0f, 0},    // evaluated all the same
    };
    for (const ResponseFunction& fn : curves) {
        SCOPED_TRACE(testing::Message() << "type " << fn.type << " a " << fn.param1);
        Model month[2];  // [0] without, [1] with an examination
        ScratchDir dirs[2];
        for (int k = 0; k < 2; ++k) {
            Model& t = month[k];
            make_minimal_model(t);
            t.clock.month = 30;
            t.clock.now = 120;
            t.params.worm_immunity_on = 1;
            t.params.worm_immunity_fn = fn;
            set_up_in(t, dirs[k]);
            const PersonId none = add_person(t, kMen, 480);
            const PersonId immature = add_person(t, kWomen, 480);
            const PersonId carrier = add_person(t, kMen, 480);
            t.population[none].worm_immunity = 3.0f;
            t.population[none].mf_density = 7.0f;
            t.population[none].lymphoedema_damage = 2.0f;
            t.population[immature].worm_immunity = 0.0f;
            t.population.add_worm(immature, FemaleWorm{900, 1000, 5.0f});
            t.population.add_worm(carrier, FemaleWorm{0, 1000, 5.0f});
            t.flags.examine_now = k;
            update_hosts(t);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Person& a = month[0].population.persons[i];
            const Person& b = month[1].population.persons[i];
            EXPECT_EQ(std::memcmp(&a.mf_density, &b.mf_density, sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&a.worm_immunity, &b.worm_immunity, sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&a.lymphoedema_damage, &b.lymphoedema_damage, sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&a.hydrocele_damage, &b.hydrocele_damage, sizeof(float)), 0);
        }
    }
}

TEST_F(HostUpdate, InfectivityIsTheExposureWeightedUptakeAfterTheUpdate) {
    m.params.age_exposure_table = {std::vector<float>{1.0f, 1.0f, 1.0f},
                                   std::vector<float>{2.0f, 2.0f, 2.0f}};
    set_up();
    const PersonId man = add_person(m, kMen, 480);
    const PersonId woman = add_person(m, kWomen, 480);
    m.population[man].mf_density = 10.0f;
    m.population[woman].mf_density = 20.0f;
    update_hosts(m);
    // Uptake is the density itself (type 1, slope 1); weights 1 and 2.
    const double expected = (1.0 * 9.0 + 2.0 * 18.0) / (3.0 + 1e-6);
    EXPECT_FLOAT_EQ(m.infectivity, static_cast<float>(expected));
}

TEST_F(HostUpdate, WomenRefillTheImmunityPoolsOfTheirClass) {
    m.params.worm_immunity_on = 1;
    m.params.inherit_worm_immunity = 1;
    m.params.larval_immunity_on = 1;
    m.params.inherit_larval_immunity = 1;
    set_up();
    ASSERT_EQ(m.worm_immunity_pool.fill.size(), 2u);
    m.worm_immunity_pool.fill = {5, 5};  // last month's values are dropped
    const PersonId girl = add_person(m, kWomen, 48 * 10);
    add_person(m, kMen, 48 * 30);
    const PersonId woman = add_person(m, kWomen, 48 * 30);
    m.population[girl].larval_immunity = 3.0f;
    m.population[woman].larval_immunity = 7.0f;
    m.population[woman].worm_immunity = 2.0f;
    update_hosts(m);
    EXPECT_EQ(m.worm_immunity_pool.fill, (std::vector<int>{1, 1}));
    EXPECT_EQ(m.worm_immunity_pool.values[1][0], 1.0f);  // 2 x decay 0.5, no worms
    EXPECT_EQ(m.larval_immunity_pool.fill, (std::vector<int>{1, 1}));
    EXPECT_EQ(m.larval_immunity_pool.values[0][0], 3.0f);
    EXPECT_EQ(m.larval_immunity_pool.values[1][0], 7.0f);
}

TEST_F(HostUpdate, APoolGrowsBeyondItsFirstHundredValues) {
    m.params.worm_immunity_on = 1;
    m.params.inherit_worm_immunity = 1;
    set_up();
    for (int i = 0; i < 150; ++i) add_person(m, kWomen, 48 * 30);
    update_hosts(m);
    EXPECT_EQ(m.worm_immunity_pool.fill[1], 150);
    EXPECT_EQ(m.worm_immunity_pool.capacity[1], 200);
}

// The run stops for a person older than either table the host update reads
// by age (exposure by age in ticks, fertility by year), or not yet born; one
// tick younger is within both.
TEST_F(HostUpdate, APersonBeyondTheTablesByAgeStopsTheRun) {
    struct Case {
        const char* what;
        int exposure_years;  // years of the exposure table kept; 0: all
        int age_ticks;       // from the end of the shorter table: -1 its last tick
        bool stops;
    };
    const Case cases[] = {
        {"last tick of fertility", 0, -1, false},
        {"first tick past fertility", 0, 0, true},
        {"last tick of a shorter exposure table", 20, -1, false},
        {"first tick past a shorter exposure table", 20, 0, true},
    };
    for (const Case& c : cases) {
        Model model;
        make_minimal_model(model);
        model.clock.month = 30;
        model.clock.now = 120;
        ScratchDir scratch;
        set_up_in(model, scratch);
        if (c.exposure_years > 0)
            for (std::vector<float>& table : model.exposure_by_tick_age)
                table.resize(static_cast<std::size_t>(48 * c.exposure_years));
        const int limit = std::min(static_cast<int>(model.exposure_by_tick_age[0].size()),
                                   48 * static_cast<int>(model.params.fertility_by_year.size()));
        add_person(model, kWomen, limit + c.age_ticks);
        if (c.stops)
            EXPECT_THROW(update_hosts(model), Fatal) << c.what;
        else
            EXPECT_NO_THROW(update_hosts(model)) << c.what;
    }
    Model unborn;
    make_minimal_model(unborn);
    unborn.clock.now = 120;
    ScratchDir scratch;
    set_up_in(unborn, scratch);
    add_person(unborn, kMen, -1);
    EXPECT_THROW(update_hosts(unborn), Fatal);
}

// The pass that joins a month's acquisition to the next month's host update
// leaves every record, the stream and the month's sums as the two passes one
// after the other do, also where the records move up behind a death.
TEST(AcquisitionAndNextHostUpdate, EqualsTheTwoPassesOneAfterTheOther) {
    Model runs[2];  // [0] the two passes, [1] the joined one
    ScratchDir dirs[2];
    for (int k = 0; k < 2; ++k) {
        Model& t = runs[k];
        make_minimal_model(t);
        t.clock.month = 300;
        t.clock.now = 1200;
        t.params.larval_immunity_on = 1;
        t.params.larval_immunity_fn = ResponseFunction{2, 0.01f, 0.9f, 0.0f, 0.0f, 0};
        t.params.worm_immunity_on = 1;
        t.params.worm_immunity_fn = ResponseFunction{2, 0.05f, 0.8f, 0.0f, 0.0f, 0};
        t.params.vector_uptake_fn = ResponseFunction{2, 0.03f, 0.5f, 0.0f, 0.0f, 0};
        set_up_in(t, dirs[k]);
        t.inoculation_rate = 3000.0f;
        add_person(t, kWomen, 600, 4);  // dies at the next month's tick
        for (int i = 0; i < 12; ++i) {
            const PersonId id = add_person(t, i % 2 == 0 ? kMen : kWomen, 240 + 40 * i);
            Person& p = t.population[id];
            p.mf_density = i % 3 == 0 ? 0.0f : (i % 3 == 1 ? 0.0011f : 25.0f);
            p.larval_immunity = 100.0f * static_cast<float>(i);
            p.worm_immunity = static_cast<float>(i);
            if (i % 4 != 0) t.population.add_worm(id, FemaleWorm{0, 5000, 2.0f});
            if (i % 4 == 1) t.population.add_worm(id, MaleWorm{0, 1204});
        }
        if (k == 0) {
            acquisition_pass(t);
            t.clock.month += 1;
            t.clock.now += kTicksPerMonth;
            update_hosts(t);
        } else {
            acquisition_and_next_host_update(t);
        }
    }
    const Population& a = runs[0].population;
    const Population& b = runs[1].population;
    ASSERT_EQ(a.list(), b.list());
    EXPECT_EQ(a.n_persons(), 12u);
    for (std::size_t i = 0; i < a.persons.size(); ++i)
        EXPECT_EQ(std::memcmp(&a.persons[i], &b.persons[i], sizeof(Person)), 0) << i;
    EXPECT_EQ(runs[0].random.state, runs[1].random.state);
    EXPECT_EQ(std::memcmp(&runs[0].infectivity, &runs[1].infectivity, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&runs[0].birth_rate, &runs[1].birth_rate, sizeof(float)), 0);
    EXPECT_GT(runs[0].infectivity, 0.0f);
}

}  // namespace
}  // namespace kes
