// The persons' month in blocks (model/person_kernel.h) gives, on every
// target this processor runs, what one person at a time gives: the same
// bits in every record and worm, the same stream and sums. The persons are
// made to sit on and about every threshold of the month (densities and
// immunities at 0.001 and 1e-6, effects near 0.999 and 1, rates near 0.001,
// worms maturing and dying at the next tick, deaths, births within the
// month), with each kind of response curve that has an inline form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/host_update.h"
#include "model/month.h"
#include "model/person_kernel.h"
#include "numerics/widths.h"
#include "support/model_fixture.h"
#include "system/fatal.h"

namespace kes {
namespace {

using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

// Values about the month's thresholds, and some ordinary ones.
const std::vector<float>& edge_values() {
    static const std::vector<float> values = [] {
        std::vector<float> v = {0.0f, 1.0f, 0.3f, 2.5f, 40.0f, 1e-7f, 0.999f, 1e6f};
        // (0.001 / 0.9: a density that decays to about 0.001 in a month.)
        for (const float at : {1e-6f, 0.001f, 0.001f / 0.9f, 0.999f, 1.0f})
            for (const float x : {at, std::nextafter(at, 0.0f), std::nextafter(at, 2.0f)})
                v.push_back(x);
        return v;
    }();
    return values;
}

// A small deterministic stream of choices for the persons' values.
struct Picks {
    std::uint32_t state;
    std::uint32_t next(std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    float value() { return edge_values()[next(static_cast<std::uint32_t>(edge_values().size()))]; }
    // Exposures that give worm rates about the 0.001 below which none is drawn.
    float exposure() {
        static const float values[] = {0.0f, 1e-7f, 0.0083f, 0.00834f, 0.3f, 1.0f, 2.5f, 40.0f};
        return values[next(8)];
    }
};

ResponseFunction curve_of_kind(ResponseCurve::Kind kind, float a, float b) {
    switch (kind) {
    case ResponseCurve::kConstant:
        return ResponseFunction{0, 0.5f, 0.0f, 0.0f, 0.0f, 0};
    case ResponseCurve::kLine:
        return ResponseFunction{1, a, 0.0f, 0.0f, 0.0f, 0};
    case ResponseCurve::kCappedLine:
        return ResponseFunction{1, a, 0.0f, 0.999f, 0.0f, 0};
    case ResponseCurve::kHyperbolaFromZero:
        return ResponseFunction{2, a, b, 0.0f, 0.0f, 0};
    default:
        return ResponseFunction{2, a, b, 0.0001f, 0.0f, 0};  // with a constant added
    }
}

struct Case {
    const char* name;
    ResponseCurve::Kind kind;
    bool warmup;
    bool mating;
    bool pools = false;  // newborns inherit both immunities
};

// The model of a case, set up, with its persons on the thresholds.
void make_case(Model& m, const Case& c, const ScratchDir& dir, SimdTarget target) {
    make_minimal_model(m);
    Parameters& p = m.params;
    p.warmup_infection_rate = 3.0f;
    p.mating_required = c.mating ? 1 : 0;
    p.worm_lifespan_dist.type = 2;  // exponential, mean 2 years
    p.worm_lifespan_dist.mean = 2.0f;
    p.worm_lifespan_dist.upper = 50.0f;
    p.prepatent_dist.type = 1;  // uniform, mean 0.2 years: some mature within a month
    p.prepatent_dist.mean = 0.2f;
    p.prepatent_dist.upper = 1.0f;
    p.mf_production_dist.type = 1;
    p.mf_production_dist.upper = 10.0f;
    p.worm_immunity_on = 1;
    p.worm_immunity_fn = curve_of_kind(c.kind, 0.01f, 0.8f);
    p.larval_immunity_on = 1;
    p.larval_immunity_fn = curve_of_kind(c.kind, 0.002f, 0.9f);
    p.vector_uptake_fn = curve_of_kind(c.kind, 0.05f, 0.5f);
    p.biting_rate = 2000;
    p.establishment_ratio = 0.01f;
    p.inherit_worm_immunity = p.inherit_larval_immunity = c.pools ? 1 : 0;
    m.run.n_months = 400;
    m.run.initial_count = {std::vector<int>{300, 300}, std::vector<int>{300, 300}};
    m.simd = target;
    set_up_in(m, dir, 91);

    m.clock.month = c.warmup ? 20 : 200;
    m.clock.now = kTicksPerMonth * m.clock.month;
    m.infectivity = 0.05f;
    compute_inoculation(m);
    Population& pop = m.population;
    Picks picks{12345u};
    const int now = m.clock.now;
    for (Person& q : pop.persons) {
        // Ages within the tables, and deaths after the next tick but for
        // those made to die at it.
        q.birth_time = now - static_cast<int>(picks.next(70 * kTicksPerYear));
        q.death_time = now + kTicksPerMonth + 1 + static_cast<int>(picks.next(1000));
        switch (picks.next(64)) {
        case 0:  // dies at the next tick
            q.death_time = now + kTicksPerMonth;
            break;
        case 1:  // born later this month
            q.birth_time = now + static_cast<int>(picks.next(4));
            break;
        case 2:  // dead already
            q.death_time = now;
            break;
        default:
            break;
        }
        q.exposure = picks.exposure();
        q.mf_density = picks.value();
        q.worm_immunity = picks.value();
        q.larval_immunity = picks.value();
        q.worm_immune_factor = picks.value();
        q.larval_immune_factor = picks.value();
        q.lymphoedema_damage = picks.value();
        q.hydrocele_damage = picks.value();
        q.worm_immunity_decay = picks.next(2) ? 0.9f : 1.0f;
        q.larval_immunity_decay = picks.next(2) ? 0.9f : 1.0f;
        // Worms that mature or die about the next tick, or long after it.
        for (std::uint32_t k = picks.next(4); k-- > 0;) {
            const int mature = now + static_cast<int>(picks.next(12)) - 6;
            const int death = mature + static_cast<int>(picks.next(40)) + 1;
            if (picks.next(2))
                pop.add_worm(q, FemaleWorm{mature, death, picks.value()});
            else
                pop.add_worm(q, MaleWorm{mature, death});
        }
    }
    // The censuses taken at this month's tick, as the host update does:
    // some are due again at the next.
    for (Person& q : pop.persons) pop.update_census(q, now, !c.mating);
}

void expect_same_state(const Model& a, const Model& b) {
    EXPECT_EQ(a.random.state, b.random.state);
    EXPECT_EQ(std::memcmp(&a.infectivity, &b.infectivity, sizeof a.infectivity), 0);
    EXPECT_EQ(std::memcmp(&a.birth_rate, &b.birth_rate, sizeof a.birth_rate), 0);
    const Population& pa = a.population;
    const Population& pb = b.population;
    ASSERT_EQ(pa.persons.size(), pb.persons.size());
    for (std::size_t i = 0; i < pa.persons.size(); ++i) {
        SCOPED_TRACE(i);
        const Person& p = pa.persons[i];
        const Person& q = pb.persons[i];
        ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0);
        const auto fp = pa.female_worms(p.id()), fq = pb.female_worms(q.id());
        const auto mp = pa.male_worms(p.id()), mq = pb.male_worms(q.id());
        ASSERT_EQ(fp.size(), fq.size());
        ASSERT_EQ(mp.size(), mq.size());
        ASSERT_EQ(std::memcmp(fp.data(), fq.data(), fp.size_bytes()), 0);
        ASSERT_EQ(std::memcmp(mp.data(), mq.data(), mp.size_bytes()), 0);
    }
}

class PersonKernel : public ::testing::TestWithParam<Case> {};

TEST_P(PersonKernel, EveryTargetGivesTheScalarPassBitForBit) {
    const Case& c = GetParam();
    ScratchDir scalar_dir;
    Model scalar;
    make_case(scalar, c, scalar_dir, SimdTarget::scalar);
    acquisition_and_next_host_update(scalar);
    ASSERT_GT(scalar.population.persons.size(), 500u);
    for (const SimdTarget target : runnable_simd_targets()) {
        if (target == SimdTarget::scalar) continue;
        SCOPED_TRACE(simd_target_name(target));
        ScratchDir dir;
        Model m;
        make_case(m, c, dir, target);
        acquisition_and_next_host_update(m);
        expect_same_state(m, scalar);
        EXPECT_EQ(m.worm_immunity_pool.fill, scalar.worm_immunity_pool.fill);
        EXPECT_EQ(m.worm_immunity_pool.values, scalar.worm_immunity_pool.values);
        EXPECT_EQ(m.larval_immunity_pool.values, scalar.larval_immunity_pool.values);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CurvesAndMonths, PersonKernel,
    ::testing::Values(Case{"hyperbola", ResponseCurve::kHyperbola, false, true, true},
                      Case{"hyperbola_from_zero", ResponseCurve::kHyperbolaFromZero, false, false},
                      Case{"line", ResponseCurve::kLine, false, true},
                      Case{"capped_line", ResponseCurve::kCappedLine, false, false},
                      Case{"constant", ResponseCurve::kConstant, false, true},
                      Case{"warmup", ResponseCurve::kHyperbolaFromZero, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The blocks make in float the formulas that the scalar code writes as one
// operation on two floats in double, rounded to float (see times and plus in
// model/person_kernel.cpp): the same bits, for floats of every size and sign.
TEST(PersonKernel, OneOperationInDoubleRoundedToFloatIsTheFloatOperation) {
    Picks picks{777u};
    auto any_float = [&] {
        // Every exponent but that of infinity and NaN, subnormals among them.
        for (;;) {
            const std::uint32_t bits = picks.next(1u << 16) << 16 | picks.next(1u << 16);
            if ((bits & 0x7F800000u) != 0x7F800000u) return std::bit_cast<float>(bits);
        }
    };
    for (int i = 0; i < 2000000; ++i) {
        const float a = any_float();
        // Mostly a second float of about the same size (where a sum rounds
        // most), of either sign; sometimes any.
        float b = any_float();
        if (i % 4 != 0) {
            const int e = static_cast<int>(std::bit_cast<std::uint32_t>(a) >> 23 & 0xFFu) +
                          static_cast<int>(picks.next(61)) - 30;
            const std::uint32_t sign = picks.next(2) << 31;
            if (e > 0 && e < 255)
                b = std::bit_cast<float>(sign | static_cast<std::uint32_t>(e) << 23 |
                                         (std::bit_cast<std::uint32_t>(b) & 0x7FFFFFu));
        }
        const float product = a * b;
        const float sum = a + b;
        const float product_in_double = to_float(wide(a) * b);
        const float sum_in_double = to_float(wide(a) + wide(b));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(product),
                  std::bit_cast<std::uint32_t>(product_in_double))
            << a << " x " << b;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sum), std::bit_cast<std::uint32_t>(sum_in_double))
            << a << " + " << b;
    }
}

// KES_SIMD_TARGET chooses the target; unset, the widest this processor runs
// (but SSE4's, which is no faster than scalar).
TEST(SimdTarget, TheEnvironmentChoosesAmongTheTargetsThatRun) {
    const std::vector<SimdTarget> runnable = runnable_simd_targets();
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(runnable.front(), SimdTarget::scalar);
    unsetenv("KES_SIMD_TARGET");
    EXPECT_EQ(simd_target_from_environment(), default_simd_target());
    EXPECT_EQ(default_simd_target(),
              runnable.back() == SimdTarget::sse4 ? SimdTarget::scalar : runnable.back());
    for (const SimdTarget t : runnable) {
        setenv("KES_SIMD_TARGET", simd_target_name(t), 1);
        EXPECT_EQ(simd_target_from_environment(), t);
    }
    setenv("KES_SIMD_TARGET", "avx9", 1);
    try {
        simd_target_from_environment();
        ADD_FAILURE() << "an unknown target was taken";
    } catch (const Fatal& e) {
        EXPECT_NE(std::string(e.what()).find("KES_SIMD_TARGET=avx9 is no target"),
                  std::string::npos)
            << e.what();
    }
    for (const SimdTarget t : compiled_simd_targets()) {
        if (simd_target_runs(t)) continue;
        setenv("KES_SIMD_TARGET", simd_target_name(t), 1);
        EXPECT_THROW(simd_target_from_environment(), Fatal);
    }
    unsetenv("KES_SIMD_TARGET");
}

}  // namespace
}  // namespace kes
