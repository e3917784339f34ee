#include "model/host_update.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/detailed_output.h"
#include "model/disease.h"
#include "model/examination.h"
#include "model/person_kernel.h"
#include "model/transmission.h"
#include "programme/programme.h"
#include "system/compiler.h"
#include "system/fatal.h"

namespace kes {
namespace {

// A curve evaluated inline whose effect (cut to at most 1) is a number at
// every finite dose: a line, or a hyperbola a x / (1 + b x) with a != 0, for
// which a zero denominator gives an infinity rather than 0 / 0.
bool finite_at_finite_doses(const ResponseCurve& c) {
    if (!std::isfinite(c.a) || !std::isfinite(c.b) || !std::isfinite(c.c)) return false;
    switch (c.kind) {
    case ResponseCurve::kConstant:
    case ResponseCurve::kLine:
    case ResponseCurve::kCappedLine:
        return true;
    case ResponseCurve::kHyperbolaFromZero:
    case ResponseCurve::kHyperbola:
        return c.a != 0.0;
    default:
        return false;
    }
}

}  // namespace

HostMonth start_host_month(Model& m, int now) {
    const Parameters& par = m.params;
    HostMonth h;
    h.now = now;
    h.mf_without_male = par.mating_required == 0;
    h.mf_survival = par.mf_survival;
    h.worm_immunity_on = par.worm_immunity_on != 0;
    h.pools = m.inherit_worm_immunity || m.inherit_larval_immunity;
    h.worm_immunity = resolve_response(par.worm_immunity_fn);
    h.effect_unread = finite_at_finite_doses(h.worm_immunity);
    h.vector_uptake = resolve_response(par.vector_uptake_fn);
    for (int sex = kMen; sex <= kWomen; ++sex)
        h.exposure_by_tick_age[sex] = m.exposure_by_tick_age[static_cast<std::size_t>(sex)].data();
    h.fertility_by_year = par.fertility_by_year.data();
    h.age_ticks_limit = age_ticks_limit(m);
    for (ImmunityPool* pool : {&m.worm_immunity_pool, &m.larval_immunity_pool})
        std::fill(pool->fill.begin(), pool->fill.end(), 0);
    return h;
}

namespace {

// The end of the pass: the month's sums go to the model.
void finish_host_month(Model& m, const HostMonth& h) {
    m.birth_rate = h.birth_rate;
    m.infectivity = to_float(wide(h.infectivity) / (wide(h.exposure_sum) + 1e-6));
}

// The examination of a person in an examination month, and what the
// programme's surveys see of it.
KES_NOINLINE void examine(Model& m, Person& p, const HostMonth& h, int age_ticks,
                          float worm_immune_effect) {
    const ExamInput in = exam_input(m.population, p, age_ticks, worm_immune_effect, h.survey_index);
    if (h.examine) examine_person(m, p, in);
    if (h.observe) observe_person(m, p, in);
}

// The host update of one living person (the dead are removed before): its
// worms, mf, immunity and damage, its share of the month's infectivity, pools
// and birth rate, and in examination months its examination. `kMayExamine`
// false (the pass that goes with the acquisition, in months without
// examination or survey) leaves out the test for it.
// Returns the person's new mf density. With `kMayExamine` it is in the record
// already, written only where it changed; without, the caller writes it once
// the record has moved to its place in the list (see advance).
template <bool kMayExamine>
KES_ALWAYS_INLINE float update_person(Model& m, Person& p, HostMonth& h) {
    const int age_ticks = h.now - p.birth_time;
    // The run stops for an age beyond the tables of exposure by age or
    // fertility by year (a negative age is beyond them too).
    if (static_cast<std::size_t>(age_ticks) >= h.age_ticks_limit) beyond_life_table(age_ticks);
    // Wanted for women and examinations only.
    auto age_years = [age_ticks] {
        return static_cast<int>(static_cast<unsigned>(age_ticks) / kTicksPerYear);
    };

    // Decay of the existing density comes before this month's production; a
    // density of 0.001 or less is none. The new density stays in a register
    // until the end of the update: see update_person's result.
    float mf = p.mf_density > 0.001f ? to_float(wide(p.mf_density) * h.mf_survival) : 0.0f;

    const int sex = p.sex();
    const float exposure_weight = to_float(
        wide(h.exposure_by_tick_age[sex][static_cast<std::size_t>(age_ticks)]) * p.exposure);
    h.exposure_sum += exposure_weight;

    m.population.update_census(p, h.now, h.mf_without_male);

    // This month's mf production and, when worm immunity is modelled, its
    // reduction by the immune effect of the level before this month, and the
    // growth of that level by the mature worms.
    float worm_immune_effect = 0.0f;
    bool worm_free = false;
    if (!h.worm_immunity_on) {
        mf += p.mf_output();
    } else if (p.mature_worms() == 0 && p.mf_output() == 0.0f && h.effect_unread) {
        // Without mature worms the effect multiplies nothing: the density
        // gains + 0 and the damage 0 x the effect (both exact, the effect
        // being finite), and nobody reads it this month. Only the decay; and
        // no damage, as the + 0 of no worms gives (damages sum from +0 and
        // so are never -0: + 0 leaves them as they are).
        if (p.worm_immunity > 1e-6f) scale_by(p.worm_immunity, p.worm_immunity_decay);
        worm_free = true;
    } else {
        worm_immune_effect =
            std::min(to_float(evaluate_response(h.worm_immunity,
                                                wide(p.worm_immune_factor) * p.worm_immunity)),
                     1.0f);
        mf = to_float(wide(mf) + (1.0 - worm_immune_effect) * p.mf_output());
        if (p.worm_immunity > 1e-6f) scale_by(p.worm_immunity, p.worm_immunity_decay);
        add_to(p.worm_immunity, p.mature_worms());
    }

    if (h.pools && p.female()) add_to_pools(m, p, age_years());
    if (!worm_free) accumulate_disease(p, p.mature_worms(), worm_immune_effect, h.worm_immunity_on);

    // A person with mf adds the vector's uptake from its density, weighted by
    // its exposure, to the population's infectivity.
    if (mf > 0.001f)
        h.infectivity = to_float(wide(h.infectivity) +
                                 wide(exposure_weight) * evaluate_response(h.vector_uptake, mf));

    if (p.has(kExaminedNow)) p.clear(kExaminedNow);
    // The examination reads the density from the record.
    if (kMayExamine) set_if_changed(p.mf_density, mf);
    if (kMayExamine && h.examine_or_observe) examine(m, p, h, age_ticks, worm_immune_effect);

    if (p.female()) h.birth_rate += h.fertility_by_year[static_cast<std::size_t>(age_years())];
    return mf;
}

// acquisition_and_host_update_of, inline in the pass.
KES_ALWAYS_INLINE void acquire_and_update(Model& m, Random& random, const AcquisitionMonth& am,
                                          HostMonth& next, PersonCursor& cursor) {
    Population& pop = m.population;
    Person& p = current_person(pop, cursor);
    const int age_ticks = am.now - p.birth_time;
    if (age_ticks >= 0) acquire_worms(m, random, am, p, age_ticks);
    if (p.death_time <= next.now) {
        unlink_current_person(pop, cursor);
        return;
    }
    const float mf_density = update_person<false>(m, p, next);
    advance(pop, cursor).mf_density = mf_density;
}

}  // namespace

KES_NOINLINE void add_to_pools(Model& m, const Person& p, int age_years) {
    const int j = m.lt_class_by_year[static_cast<std::size_t>(age_years)];
    if (m.inherit_worm_immunity) append_to_pool(m.worm_immunity_pool, j, p.worm_immunity);
    if (m.inherit_larval_immunity) append_to_pool(m.larval_immunity_pool, j, p.larval_immunity);
}

void acquisition_and_host_update_of(Model& m, Random& random, const AcquisitionMonth& am,
                                    HostMonth& next, PersonCursor& cursor) {
    acquire_and_update(m, random, am, next, cursor);
}

void grow_pool(ImmunityPool& pool, std::size_t j) {
    pool.capacity[j] += 100;
    pool.values[j].resize(static_cast<std::size_t>(pool.capacity[j]));
}

void beyond_life_table(int age_ticks) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "\na person aged %d ticks is beyond the end of the life table\n", age_ticks);
    throw Fatal(text);
}

std::size_t age_ticks_limit(const Model& m) {
    return std::min(m.exposure_by_tick_age[0].size(),
                    m.params.fertility_by_year.size() * std::size_t{kTicksPerYear});
}

int lt_class_of(const Parameters& params, int age_years) {
    int j = 0;
    while (j + 1 < params.n_lt_classes &&
           params.lt_age[static_cast<std::size_t>(j + 1)] <= age_years)
        ++j;
    return j;
}

void update_hosts(Model& m) {
    Population& pop = m.population;
    HostMonth h = start_host_month(m, m.clock.now);
    h.examine = m.flags.examine_now != 0;
    h.observe = m.programme.observe_now;
    h.examine_or_observe = h.examine || h.observe;
    if (h.examine_or_observe) h.effect_unread = false;
    h.survey_index = h.examine ? m.calendar.surveys_done - 1 : -1;

    const ReadAhead ahead = read_ahead(pop, h.now, false, h.examine_or_observe);
    PersonCursor cursor = begin_pass(pop);
    while (!at_end(pop, cursor)) {
        load_ahead(pop, ahead, cursor);
        Person& p = current_person(pop, cursor);
        if (p.death_time <= h.now) {
            unlink_current_person(pop, cursor);
            continue;
        }
        update_person<true>(m, p, h);
        advance(pop, cursor);
    }
    end_pass(pop, cursor);

    if (h.examine && m.flags.last_survey) close_detail_file(m);
    finish_host_month(m, h);
}

void acquisition_and_next_host_update(Model& m) {
    Population& pop = m.population;
    const AcquisitionMonth am = acquisition_month(m);
    HostMonth next = start_host_month(m, am.now + kTicksPerMonth);
    const ReadAhead ahead = read_ahead(pop, next.now, true);
    PersonCursor cursor = begin_pass(pop);
    // In blocks of persons side by side where the model's SIMD target takes
    // this month; otherwise, and for what is left, one by one.
    // (On copies of the month and the cursor, whose addresses the blocks
    // take: those of the pass's own stay in registers.)
    const SimdTarget simd = m.simd.value_or(SimdTarget::scalar);
    if (simd != SimdTarget::scalar) {
        HostMonth in_blocks = next;
        PersonCursor at = cursor;
        acquisition_and_next_host_update_in_blocks(simd, m, m.random, am, in_blocks, at, ahead);
        next = in_blocks;
        cursor = at;
    }
    with_own_stream(m.random, [&](Random& random) {
        while (!at_end(pop, cursor)) {
            load_ahead(pop, ahead, cursor);
            acquire_and_update(m, random, am, next, cursor);
        }
    });
    end_pass(pop, cursor);
    finish_host_month(m, next);
}

}  // namespace kes
