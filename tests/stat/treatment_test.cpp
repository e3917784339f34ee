// Treatment rounds against their probabilities: the share of worms a drug
// kills, and who the compliance modes treat.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/treatment.h"
#include "support/model_fixture.h"
#include "support/moments.h"

namespace kes {
namespace {

using test::add_person;
using test::fixed;
using test::lethal_drug;
using test::make_minimal_model;
using test::one_round;
using test::ScratchDir;
using test::set_up_in;

// Truth: each worm of a treated person dies with probability k, where k is 1 with probability
// p_full, 0 with p_none, else the drawn value.
TEST(TreatmentEffects, SurvivingShareOfWormsIsOneMinusTheKillFraction) {
    struct Case {
        const char* name;
        float p_full;
        float p_none;
        float partial;  // the fixed value of the partial effect
        int kill_males;
    };
    const Case cases[] = {
        {"a fixed kill fraction", 0.0f, 0.0f, 0.3f, 1},
        {"total, none or partial by their probabilities", 0.3f, 0.2f, 0.5f, 1},
        {"females only", 0.0f, 0.0f, 0.6f, 0},
    };
    constexpr int kPersons = 4000;
    constexpr int kWorms = 10;  // of each sex per person
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model m;
        make_minimal_model(m);
        DrugProfile drug;
        drug.kill_dist = fixed(c.partial);
        drug.kill_p_full = c.p_full;
        drug.kill_p_none = c.p_none;
        drug.kill_males = c.kill_males;
        drug.fecundity_dist = fixed(0.4f);
        drug.mf_kill_dist = fixed(0.0f);
        one_round(m, drug, 2, 1.0f);  // everybody has compliance below 1
        set_up_in(m, dir, 909);
        std::vector<PersonId> ids;
        for (int i = 0; i < kPersons; ++i) {
            const PersonId id = add_person(m, kWomen, 48 * 30);
            for (int w = 0; w < kWorms; ++w) {
                m.population.add_worm(id, FemaleWorm{0, 100000, 1.0f});
                m.population.add_worm(id, MaleWorm{0, 100000});
            }
            ids.push_back(id);
        }
        treatment_round(m);

        std::vector<double> female_share, male_share;
        double all_dead = 0.0, none_dead = 0.0;
        for (PersonId id : ids) {
            const Population& pop = m.population;
            for (const FemaleWorm& w : pop.female_worms(id)) ASSERT_FLOAT_EQ(w.mf_rate, 0.6f);
            female_share.push_back(pop.n_female_worms(id) / static_cast<double>(kWorms));
            male_share.push_back(pop.n_male_worms(id) / static_cast<double>(kWorms));
            if (pop.n_female_worms(id) == 0) ++all_dead;
            if (pop.n_female_worms(id) == kWorms) ++none_dead;
        }
        const double kill = c.p_full + (1.0 - c.p_full - c.p_none) * c.partial;
        const test::Moments f = test::moments_of(female_share);
        EXPECT_NEAR(f.mean, 1.0 - kill, 5.0 * std::sqrt(f.var / f.n)) << "females";
        if (c.kill_males) {
            const test::Moments mm = test::moments_of(male_share);
            EXPECT_NEAR(mm.mean, 1.0 - kill, 5.0 * std::sqrt(mm.var / mm.n)) << "males";
        } else {
            for (double s : male_share) ASSERT_EQ(s, 1.0) << "males are spared";
        }
        // A partial kill of at most 0.6 leaves all ten or none of them
        // standing with a probability below 0.01.
        if (c.p_full > 0.0f) test::expect_share(all_dead, kPersons, c.p_full);
        if (c.p_none > 0.0f) test::expect_share(none_dead, kPersons, c.p_none);
    }
}

// Truth: P(treated) is the coverage in mode 0, compliance^((1 - cov)/cov) in mode 1 (mean cov over
// uniform compliance), 1 if compliance < cov else 0 in mode 2.
TEST(TreatmentCompliance, TreatedShareByModeAndCompliance) {
    const int modes[] = {0, 1, 2};
    const float coverages[] = {0.2f, 0.5f, 0.8f};
    for (int mode : modes) {
        for (float cov : coverages) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", coverage " << cov);
            ScratchDir dir;
            Model m;
            make_minimal_model(m);
            m.run.initial_count = {std::vector<int>{5000, 5000}, std::vector<int>{5000, 5000}};
            one_round(m, lethal_drug(1), mode, cov);
            // The persons and their compliance come from the initial population.
            set_up_in(m, dir, 3000 + mode * 10 + static_cast<int>(cov * 10));
            Population& pop = m.population;
            for (Person& p : pop.persons) p.mf_density = 1.0f;
            treatment_round(m);

            const double exponent = (1.0 - cov) / cov;
            constexpr int kBins = 5;
            double expected[kBins] = {}, spread[kBins] = {}, treated_in[kBins] = {};
            double treated = 0.0, persons = 0.0;
            for (const Person& person : pop.persons) {
                const double c = pop.details_of(person).compliance;
                ASSERT_GE(c, 0.001 - 1e-9);
                ASSERT_LE(c, 0.999 + 1e-9);
                const double p = mode == 0   ? cov
                                 : mode == 1 ? std::pow(c, exponent)
                                             : (c < cov ? 1.0 : 0.0);
                const bool was_treated = person.mf_density == 0.0f;
                const int bin = static_cast<int>(c * kBins);
                expected[bin] += p;
                spread[bin] += p * (1.0 - p);
                if (was_treated) {
                    ++treated_in[bin];
                    ++treated;
                }
                ++persons;
                if (mode == 2) {
                    ASSERT_EQ(was_treated, c < cov) << "compliance " << c;
                }
            }
            test::expect_share(treated, persons, cov);
            for (int b = 0; b < kBins; ++b) {
                SCOPED_TRACE(testing::Message() << "compliance bin " << b);
                EXPECT_NEAR(treated_in[b], expected[b], 5.0 * std::sqrt(spread[b]));
            }
        }
    }
}

}  // namespace
}  // namespace kes
