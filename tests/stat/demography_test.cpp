// Lifetimes and births against the life table and the Poisson process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/demography.h"
#include "support/model_fixture.h"
#include "support/moments.h"

namespace kes {
namespace {

using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// A life table whose classes differ in width and in death rate.
const std::vector<int> kAge = {0, 1, 5, 20, 40, 60, 80, 100};
const std::vector<float> kCumDeath = {0.0f, 0.1f, 0.15f, 0.25f, 0.4f, 0.65f, 0.9f, 1.0f};

void use_life_table(Model& m) {
    Parameters& p = m.params;
    p.n_lt_classes = static_cast<int>(kAge.size()) - 1;
    p.lt_age = kAge;
    p.lt_cum_death = kCumDeath;
}

struct Lifetime {
    double mean;
    double var;
};

// Moments of the age at death of a person aged `a`, from the piecewise-linear
// distribution function of the table: the mean as a plus the area under the
// survival curve beyond a over the survival to a, the second moment from the
// constant density within each class.
Lifetime lifetime_beyond(double a) {
    double area = 0.0, second = 0.0, survival_at_a = 1.0;
    for (std::size_t k = 1; k < kAge.size(); ++k) {
        const double x0 = kAge[k - 1], x1 = kAge[k];
        const double s0 = 1.0 - kCumDeath[k - 1], s1 = 1.0 - kCumDeath[k];
        if (a >= x1) continue;
        const double lo = std::max(a, x0);
        const double s_lo = s0 + (s1 - s0) * (lo - x0) / (x1 - x0);
        if (a >= x0) survival_at_a = s_lo;
        area += (x1 - lo) * (s_lo + s1) / 2.0;
        second += (s0 - s1) / (x1 - x0) * (x1 * x1 * x1 - lo * lo * lo) / 3.0;
    }
    const double mean = a + area / survival_at_a;
    return {mean, second / survival_at_a - mean * mean};
}

// Truth: the mean lifetime of a newborn is the area under the survival curve of the life table.
TEST(LifeTable, NewbornLifetimesFollowTheTable) {
    Model m;
    make_minimal_model(m);
    use_life_table(m);
    seed_random(m.random, 31);
    std::vector<double> ages(200000);
    for (double& a : ages) a = draw_age_at_death(m, 0.0f, 1);
    const Lifetime truth = lifetime_beyond(0.0);
    EXPECT_NEAR(truth.mean, 44.95, 1e-5);  // the hand sum of the classes' mid-ages
    test::expect_mean_and_variance(test::moments_of(ages), truth.mean, truth.var);
    // The share dying in each class is its step of the distribution function.
    for (std::size_t k = 1; k < kAge.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "class " << k - 1);
        const double in_class = static_cast<double>(std::count_if(
            ages.begin(), ages.end(), [&](double a) { return a >= kAge[k - 1] && a < kAge[k]; }));
        test::expect_share(
            in_class, static_cast<double>(ages.size()),
            static_cast<double>(kCumDeath[k]) - static_cast<double>(kCumDeath[k - 1]));
    }
}

// Truth: given survival to age a, E[age at death] = a + (area under survival beyond a) / S(a),
// never below a.
TEST(LifeTable, ConditionalLifetimesStartAtTheAgeReached) {
    struct Case {
        float age;
        int c;  // index of the life-table bound above the age
    };
    const Case cases[] = {{0.5f, 1},  {3.0f, 2},  {20.0f, 4}, {39.99f, 4},
                          {45.5f, 5}, {79.9f, 6}, {95.0f, 7}, {99.0f, 7}};
    Model m;
    make_minimal_model(m);
    use_life_table(m);
    seed_random(m.random, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        std::vector<double> ages(50000);
        for (double& a : ages) a = draw_age_at_death(m, c.age, c.c);
        // The inverse interpolation overshoots the table by its 0.00001 in the
        // slope (about 0.002 year at age 100), far inside the bounds here.
        EXPECT_GE(*std::min_element(ages.begin(), ages.end()), c.age);
        const Lifetime truth = lifetime_beyond(c.age);
        test::expect_mean_and_variance(test::moments_of(ages), truth.mean, truth.var);
    }
}

// Truth: arrivals of a Poisson process of rate B per year within 0.083333333 year are
// Poisson(0.083333333 B) in number and uniform in time.
TEST(Births, MonthlyBirthsArePoissonAndSpreadOverTheMonth) {
    constexpr double kBirthRate = 36.0;
    constexpr int kMonths = 20000;
    ScratchDir dir;
    Model m;
    make_minimal_model(m);
    set_up_in(m, dir, 2024);
    m.clock.month = 30;
    m.clock.now = 120;

    std::vector<double> per_month;
    std::vector<double> lifetimes;
    double at_tick[4] = {0, 0, 0, 0};
    double women = 0.0;
    for (int month = 0; month < kMonths; ++month) {
        new_population(m.population, 0, HistoryLayout{});
        m.birth_rate = static_cast<float>(kBirthRate);
        add_births(m);
        per_month.push_back(m.population.n_persons());
        for (const Person& p : m.population.persons) {
            const int tick = p.birth_time - m.clock.now;
            ASSERT_GE(tick, 0);
            ASSERT_LE(tick, 3);
            ++at_tick[tick];
            if (p.female()) ++women;
            lifetimes.push_back((p.death_time - p.birth_time) / 48.0);
        }
    }
    const double mean = kBirthRate * 0.083333333;
    test::expect_mean_and_variance(test::moments_of(per_month), mean, mean);
    const auto births = static_cast<double>(lifetimes.size());
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(testing::Message() << "tick " << t);
        test::expect_share(at_tick[t], births, 0.25);
    }
    // Female when the sex draw is at most one half.
    test::expect_share(women, births, 16384.0 / 32767.0);
    // Table (0, 20, 80) by (0, 0.2, 1): area 0.2 x 10 + 0.8 x 50 = 42 years; the
    // death tick is truncated, half a tick short on average.
    const double sd = std::sqrt(
        0.2 * 400.0 / 3.0 + 0.8 * (20.0 * 20.0 + 20.0 * 80.0 + 80.0 * 80.0) / 3.0 - 42.0 * 42.0);
    EXPECT_NEAR(test::moments_of(lifetimes).mean, 42.0 - 0.5 / 48.0, 5.0 * sd / std::sqrt(births));
}

}  // namespace
}  // namespace kes
