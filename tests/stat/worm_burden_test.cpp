// Worms and mf in the hosts against closed-form results: the warm-up worm
// burden as an immigration-death process, and the balance of mf production
// and decay.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/demography.h"
#include "model/host_update.h"
#include "model/transmission.h"
#include "support/model_fixture.h"
#include "support/moments.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

void at_month(Model& m, int month) {
    m.clock.month = month;
    m.clock.now = 4 * month;
}

// Truth: immigration at rate R, exponential lifespans of mean L: after time a from none, a Poisson
// count of mean R L (1 - exp(-a/L)).
TEST(WormBurden, WarmupCountsArePoissonWithTheImmigrationDeathMean) {
    constexpr double kRate = 4.0;      // new worms per year at unit exposure
    constexpr double kLifespan = 5.0;  // mean worm lifespan, years
    constexpr int kCohort = 5000;
    const int cohort_month[] = {0, 60, 96, 108};

    ScratchDir dir;
    Model m;
    make_minimal_model(m);
    m.params.warmup_infection_rate = static_cast<float>(kRate);
    ContinuousDistribution lifespan;  // exponential, never truncated
    lifespan.type = 2;
    lifespan.mean = static_cast<float>(kLifespan);
    lifespan.upper = 1.0e6f;
    m.params.worm_lifespan_dist = lifespan;
    set_up_in(m, dir, 4711);

    // Cohorts of newborn men (who bear no children) enter at their months;
    // the census follows the host update of month 119, the last warm-up month.
    std::vector<std::vector<PersonId>> cohorts;
    constexpr int kCensus = kWarmupMonths - 1;
    for (int month = 0; month <= kCensus; ++month) {
        at_month(m, month);
        for (int b : cohort_month) {
            if (b != month) continue;
            cohorts.emplace_back();
            for (int i = 0; i < kCohort; ++i)
                cohorts.back().push_back(add_person(m, kMen, 0, 4800));
        }
        update_hosts(m);
        if (month == kCensus) break;
        compute_inoculation(m);
        add_births(m);
    }

    double females = 0.0, worms = 0.0;
    for (std::size_t c = 0; c < cohorts.size(); ++c) {
        const double age = (kCensus - cohort_month[c]) / 12.0;
        SCOPED_TRACE(testing::Message() << "cohort aged " << age << " years");
        std::vector<double> counts;
        for (PersonId id : cohorts[c]) {
            const Population& pop = m.population;
            counts.push_back(pop.n_female_worms(id) + pop.n_male_worms(id));
            females += pop.n_female_worms(id);
            worms += pop.n_female_worms(id) + pop.n_male_worms(id);
        }
        // Deaths are seen at month starts half a tick after the drawn tick,
        // a bias of exp(-0.5 / (48 L)) - 1 = -0.2 %, far inside the bounds.
        const double mean = kRate * kLifespan * (1.0 - std::exp(-age / kLifespan));
        test::expect_mean_and_variance(test::moments_of(counts), mean, mean);
    }
    // A worm is female when its uniform draw exceeds one half.
    test::expect_share(females, worms, 16383.0 / 32767.0);
}

// Truth: d(n+1) = s d(n) + F p from d(0) = 0 gives d(n) = F p (1 - s^n) / (1 - s), tending to F p /
// (1 - s).
TEST(MfBalance, DensityFollowsProductionAndSurvival) {
    struct Case {
        const char* name;
        int mature_females;
        int immature_females;
        int mature_males;
        int mating_required;
        float production;  // mf_rate of each female
        float survival;
        int months;
        double expected;  // F p (1 - s^n) / (1 - s), F the productive females
    };
    const Case cases[] = {
        {"balance of three females", 3, 0, 0, 0, 2.0f, 0.9f, 300, 60.0},
        {"five months from none", 3, 0, 0, 0, 2.0f, 0.9f, 5, 6.0 * (1.0 - std::pow(0.9, 5)) / 0.1},
        {"immature females add nothing", 2, 4, 0, 0, 1.5f, 0.75f, 200, 12.0},
        {"mating required, a mature male present", 2, 0, 1, 1, 1.5f, 0.75f, 200, 12.0},
        {"mating required, no male", 2, 0, 0, 1, 1.5f, 0.75f, 200, 0.0},
        {"no survival: one month's production", 4, 0, 0, 0, 0.25f, 0.0f, 50, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model m;
        make_minimal_model(m);
        m.params.mating_required = c.mating_required;
        m.params.mf_survival = c.survival;
        set_up_in(m, dir);
        const PersonId id = add_person(m, kMen, 480, 4800);
        Population& pop = m.population;
        for (int i = 0; i < c.mature_females; ++i)
            pop.add_worm(id, FemaleWorm{0, 1000000, c.production});
        for (int i = 0; i < c.immature_females; ++i)
            pop.add_worm(id, FemaleWorm{100000, 1000000, c.production});
        for (int i = 0; i < c.mature_males; ++i) pop.add_worm(id, MaleWorm{0, 1000000});
        const std::uint32_t state = m.random.state;
        for (int month = 0; month < c.months; ++month) {
            at_month(m, month);
            update_hosts(m);
        }
        EXPECT_NEAR(m.population[id].mf_density, c.expected, 1e-5 * c.expected);
        EXPECT_EQ(m.random.state, state) << "the host update outside surveys draws nothing";
    }
}

}  // namespace
}  // namespace kes
