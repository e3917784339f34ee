#include "model/demography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "system/fatal.h"

#include <vector>

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

TEST(Demography, InitialPopulationRunsClassByClassMenBeforeWomen) {
    Model m;
    make_minimal_model(m);
    // Men come first, then women, each with a count per age class. Class 0 gives three men and two
    // women before class 1 gives its one man, hence the sexes 0, 0, 0, 1, 1, 0 below.
    m.run.initial_count = {std::vector<int>{3, 1}, std::vector<int>{2, 0}};
    ScratchDir dir;
    set_up_in(m, dir);
    std::vector<int> sexes;
    std::vector<int> classes;
    for (const Person& p : m.population.persons) {
        sexes.push_back(p.sex());
        // Time runs in 48 steps a year and starts at 0, so a person born at -480 is 10 years old.
        const double age = -p.birth_time / 48.0;
        classes.push_back(age < 20.0 ? 0 : 1);
        EXPECT_LE(p.birth_time, 0);
        EXPECT_GE(p.death_time, p.birth_time);
    }
    EXPECT_EQ(sexes, (std::vector<int>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(classes, (std::vector<int>{0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(check_invariants(m.population));
}

TEST(Demography, AgeAtDeathIsNeverBelowTheAgeReached) {
    Model m;
    make_minimal_model(m);
    seed_random(m.random, 7);
    for (float age : {0.5f, 10.0f, 19.9f, 20.5f, 60.0f, 79.9f}) {
        SCOPED_TRACE(age);
        // The life-table class is counted from 1 here, with the boundary at age 20.
        const int c = age < 20.0f ? 1 : 2;
        for (int i = 0; i < 2000; ++i) {
            const float death = draw_age_at_death(m, age, c);
            // The small margins here and at 80 years leave room for float rounding.
            EXPECT_GE(death, age - 0.001f);
            EXPECT_LE(death, 80.01f);
        }
    }
}

// A random state whose next uniform01 draw is the largest, 32767/32768.
std::uint32_t state_before_largest_draw() {
    constexpr std::uint32_t a = 22695477u;
    std::uint32_t inverse = a;  // Newton's steps: a * inverse = 1 (mod 2^32)
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    return (0x7FFF0000u - 1u) * inverse;
}

// A table that ends below 1 (0.99999, five digits): an old person's draw,
// conditioned on the age reached, can pass its end, and then dies at the
// last age; with a table that ends at 1 the same draw stays within it.
TEST(Demography, ADrawPastTheEndOfTheLifeTableGivesTheLastAge) {
    Model m;
    make_minimal_model(m);
    m.random.state = state_before_largest_draw();
    Random copy = m.random;
    EXPECT_EQ(uniform01(copy), 32767.0 / 32768.0);
    m.params.lt_cum_death.back() = 0.99999f;
    EXPECT_EQ(draw_age_at_death(m, 79.9f, 2), 80.0f);
    m.params.lt_cum_death.back() = 1.0f;
    m.random.state = state_before_largest_draw();
    const float death = draw_age_at_death(m, 79.9f, 2);
    EXPECT_GT(death, 79.9f);
    EXPECT_NE(death, 80.0f);  // the interpolation of the last class
    EXPECT_LT(death, 80.001f);
}

// More births in a month than any community holds are refused before one is
// made: at an infinite rate they would come without end.
TEST(Demography, ABirthRateBeyondAnyCommunityIsRefused) {
    // The lowest rate lies just over the limit: 1.3e9 a year is about 108 million a month, against
    // 100 million allowed.
    for (const float rate : {1.3e9f, 1e30f, static_cast<float>(INFINITY)}) {
        SCOPED_TRACE(rate);
        Model m;
        make_minimal_model(m);
        m.run.parameter_file = "params.txt";
        ScratchDir dir;
        set_up_in(m, dir);
        const std::size_t persons = m.population.n_persons();
        // Taken after set_up_in, so that only what add_births does can make a difference.
        const std::uint32_t state = m.random.state;
        m.birth_rate = rate;
        std::string message;
        try {
            add_births(m);
        } catch (const Fatal& e) {
            message = e.what();
        }
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message.
        EXPECT_EQ(message.rfind("\nparams.txt: the women's fertility (data line 2, per "
                                "life-table class) gives ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(" births a year in month 0, which would make more than "
                               "100000000 births: no community grows so\n"),
                  std::string::npos)
            << message;
        EXPECT_EQ(m.population.n_persons(), persons);
        EXPECT_EQ(m.random.state, state);
    }
}

TEST(Demography, NoBirthsAtARateOfATenThousandthOrLessNorAtAThousandthOrLess) {
    // At 0.0009 births a year the mean wait for one birth is over 1100 years.
    for (float rate : {0.00001f, 0.0009f}) {
        SCOPED_TRACE(rate);
        Model m;
        make_minimal_model(m);
        ScratchDir dir;
        set_up_in(m, dir);
        const std::uint32_t state = m.random.state;
        m.birth_rate = rate;
        add_births(m);
        EXPECT_EQ(m.population.n_persons(), 0u);
        EXPECT_EQ(m.random.state, state);  // 1000-year wait: no draw at all
    }
}

TEST(Demography, NewbornsFallWithinTheMonthAndInheritFromThePools) {
    Model m;
    make_minimal_model(m);
    m.params.worm_immunity_on = 1;
    m.params.inherit_worm_immunity = 1;
    ScratchDir dir;
    set_up_in(m, dir);
    // Only class 1 women are fertile: every newborn takes a class-1 value.
    m.worm_immunity_pool.values[1][0] = 8.0f;
    m.worm_immunity_pool.values[1][1] = 9.0f;
    // Has to agree with the two values stored for class 1, so that a newborn can get either of
    // them.
    m.worm_immunity_pool.fill[1] = 2;
    m.clock.month = 10;
    m.clock.now = 40;
    // The bound of 50 below lies far under the expected 100, so chance does not fail the test.
    m.birth_rate = 1200.0f;  // about 100 a month
    add_births(m);
    ASSERT_GT(m.population.n_persons(), 50u);
    for (const Person& p : m.population.persons) {
        // Month 10 covers the steps 40 to 43, four to a month.
        EXPECT_GE(p.birth_time, 40);
        EXPECT_LE(p.birth_time, 43);
        EXPECT_TRUE(p.flags() == 0 || p.flags() == 1);
        EXPECT_TRUE(p.worm_immunity == 8.0f || p.worm_immunity == 9.0f);
        EXPECT_EQ(p.larval_immunity, 0.0f);
        EXPECT_EQ(p.mf_density, 0.0f);
        EXPECT_GE(m.population.details_of(p).compliance, 0.001f);
        EXPECT_LE(m.population.details_of(p).compliance, 0.999f);
    }
}

}  // namespace
}  // namespace kes
