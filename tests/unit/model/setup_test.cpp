/*
 * Checks what set-up derives from a model's input: the exposure of each sex at every tick of age,
 * the vector control period to begin with, and whether newborns inherit immunity. Each test fills
 * a minimal model, changes some input fields, calls set_up_in with a scratch directory and then
 * reads the derived fields. The input has to be complete before set_up_in, since the derived
 * fields are worked out there. Ages count in ticks, 48 to the year, while the life table's ages
 * are in years.
 */
#include "model/setup.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// Men's exposure 1 at age 0, 3 at 20 and 6 at 80; women's by a line (type 1).
TEST(ModelSetup, AgeExposureInterpolatesBetweenTheLifeTableAgesTickByTick) {
    Model m;
    make_minimal_model(m);
    m.params.age_exposure_table = {std::vector<float>{1.0f, 3.0f, 6.0f},
                                   std::vector<float>{0.0f, 0.0f, 0.0f}};
    ScratchDir dir;
    set_up_in(m, dir);
    const std::vector<float>& men = m.exposure_by_tick_age[kMen];
    // 82 * 48 is 3936 entries, so the highest tick used below, 82 * 48 - 1 = 3935, is the last
    // index. The assertion ends the test before a shorter table could be read past its end.
    ASSERT_EQ(men.size(), 82u * 48u);  // two years beyond the last bound
    struct Case {
        int tick;
        double expected;
    };
    // The cases sit on both sides of every class boundary. Tick 50 * 48 + 24 is age 50.5, which is
    // 30.5 years into the class of 60 years: 3 + 3 * 30.5 / 60 = 4.525. One tick before age 80 the
    // value is almost 6, but from age 80 on it is 0 and not the 6 given for that age.
    const Case cases[] = {
        {0, 1.0},
        {47, 1.0 + 2.0 * (47.0 / 48.0) / 20.0},
        {48, 1.0 + 2.0 / 20.0},
        {20 * 48 - 1, 1.0 + 2.0 * (20.0 - 1.0 / 48.0) / 20.0},
        {20 * 48, 3.0},
        {50 * 48 + 24, 3.0 + 3.0 * 30.5 / 60.0},
        {80 * 48 - 1, 3.0 + 3.0 * (60.0 - 1.0 / 48.0) / 60.0},
        {80 * 48, 0.0},
        {82 * 48 - 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_NEAR(men[static_cast<std::size_t>(c.tick)], c.expected, 1e-5);
    }
}

// The table's arithmetic is interpolate()'s, taken apart: every tick of age
// must come out bit for bit as interpolate() gives it, with values that do not
// round evenly, in classes of 20 and 60 years.
TEST(ModelSetup, AgeExposureTableHasTheBitsOfInterpolateAtEveryTick) {
    Model m;
    make_minimal_model(m);
    m.params.age_exposure_table = {std::vector<float>{0.1f, 2.7f, 0.45f},
                                   std::vector<float>{1.9f, 0.3f, 3.1f}};
    ScratchDir dir;
    set_up_in(m, dir);
    for (int sex = kMen; sex <= kWomen; ++sex) {
        const auto s = static_cast<std::size_t>(sex);
        const std::vector<float>& table = m.exposure_by_tick_age[s];
        const std::vector<float>& y = m.params.age_exposure_table[s];
        ASSERT_EQ(table.size(), 82u * 48u);
        // The classes are half open: tick 960 is age 20 and belongs to the second class, where it
        // starts from y[1]. Ticks from age 80 on are left out, because there the table holds 0 and
        // no interpolation.
        for (std::size_t i = 0; i < 2; ++i) {
            const int from = m.params.lt_age[i];
            const int to = m.params.lt_age[i + 1];
            for (int tick = from * 48; tick < to * 48; ++tick) {
                // Whole years and the fraction are added in double and narrowed to float once;
                // tick 984 gives 20 + 24 / 48 = 20.5. Rounding at another point could change the
                // last bit and so fail the comparison below.
                const float x = static_cast<float>(tick / 48 + (tick % 48) / 48.0);
                const float expected = interpolate(static_cast<float>(from), y[i],
                                                   static_cast<float>(to), y[i + 1], x);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(table[static_cast<std::size_t>(tick)]),
                          std::bit_cast<std::uint32_t>(expected))
                    << "sex " << sex << ", tick " << tick;
            }
        }
    }
}

TEST(ModelSetup, AgeExposureByFunctionIsTakenAtEveryTickOfAge) {
    Model m;
    make_minimal_model(m);
    // With this switch the table comes from age_exposure_fn, and age_exposure_table plays no part.
    // The men's function returns its argument, so their entries show which age was passed for each
    // tick.
    m.params.exposure_by_function = 1;
    m.params.age_exposure_fn[kMen] = ResponseFunction{1, 1.0f, 0.0f, 0.0f, 0.0f, 0};    // x
    m.params.age_exposure_fn[kWomen] = ResponseFunction{1, 0.0f, 2.0f, 0.0f, 0.0f, 0};  // 2
    ScratchDir dir;
    set_up_in(m, dir);
    for (const int tick : {0, 47, 48, 960, 80 * 48 - 1}) {
        SCOPED_TRACE(tick);
        EXPECT_FLOAT_EQ(m.exposure_by_tick_age[kMen][static_cast<std::size_t>(tick)],
                        static_cast<float>(tick / 48 + (tick % 48) / 48.0));
        EXPECT_EQ(m.exposure_by_tick_age[kWomen][static_cast<std::size_t>(tick)], 2.0f);
    }
    // The men's function would give 80 here; beyond the last life-table age the exposure is 0 in
    // this mode too.
    EXPECT_EQ(m.exposure_by_tick_age[kMen][80 * 48], 0.0f);
}

// Months are relative to the start: a period that ended before month 0 is
// passed over, one that ends in month 0 is still in force.
TEST(ModelSetup, VectorControlStartsAtTheFirstPeriodNotYetOver) {
    struct Case {
        const char* what;
        std::vector<int> start, end;
        int vc_index;
    };
    // The index counts the leading periods whose end lies below 0. With ends -3 and 0 only the
    // first is over, which gives 1. When all are over it equals the number of periods, one past
    // the last.
    const Case cases[] = {
        {"no periods", {}, {}, 0},
        {"all in the future", {5, 20}, {10, 30}, 0},
        {"the first ended before the start", {-10, 5}, {-1, 10}, 1},
        {"two ended before the start", {-10, -5, 5}, {-3, -1, 10}, 2},
        {"every one ended before the start", {-10, -5}, {-3, -1}, 2},
        {"one ending in month 0 is in force", {-10, -5}, {-3, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        make_minimal_model(m);
        m.run.n_vc_periods = static_cast<int>(c.start.size());
        m.run.vc_start = c.start;
        m.run.vc_end = c.end;
        m.run.vc_factor.assign(c.start.size(), 0.5f);
        m.calendar.vc_index = 7;  // whatever came before: set-up decides
        ScratchDir dir;
        set_up_in(m, dir);
        EXPECT_EQ(m.calendar.vc_index, c.vc_index);
    }
}

// Set-up decides whether newborns inherit immunity; the switches of the
// parameter file stay as they were read.
TEST(ModelSetup, InheritanceIsDecidedWithoutChangingTheInput) {
    struct Case {
        const char* what;
        int immunity_on, inherit;
        float fertility;
        bool inherits;
    };
    // Immunity on, inheritance asked for and some fertility above 0 are all needed; each of the
    // last three cases takes away just one of them.
    const Case cases[] = {
        {"on, inherited, fertile", 1, 1, 0.2f, true},
        {"not inherited", 1, 0, 0.2f, false},
        {"immunity off", 0, 1, 0.2f, false},
        {"no fertility at all", 1, 1, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        make_minimal_model(m);
        Parameters& p = m.params;
        p.fertility = {0.0f, c.fertility};
        p.worm_immunity_on = p.larval_immunity_on = c.immunity_on;
        p.inherit_worm_immunity = p.inherit_larval_immunity = c.inherit;
        ScratchDir dir;
        set_up_in(m, dir);
        EXPECT_EQ(m.inherit_worm_immunity, c.inherits);
        EXPECT_EQ(m.inherit_larval_immunity, c.inherits);
        // The pools are filled out only when something can be inherited, with two entries;
        // otherwise they stay empty, so code that uses them has to look at the inherit flag first.
        EXPECT_EQ(m.worm_immunity_pool.fill.size(), c.inherits ? 2u : 0u);
        EXPECT_EQ(m.larval_immunity_pool.fill.size(), c.inherits ? 2u : 0u);
        EXPECT_EQ(p.inherit_worm_immunity, c.inherit);
        EXPECT_EQ(p.inherit_larval_immunity, c.inherit);
        EXPECT_EQ(p.worm_immunity_on, c.immunity_on);
    }
}

}  // namespace
}  // namespace kes
