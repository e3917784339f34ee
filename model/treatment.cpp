/*
 * Holds one drug round: decides who is treated, applies the drug to their worms and mf density,
 * and reports the round when a programme is given. treatment_round takes persons in list order and
 * hands the chosen ones to treat_person, which gets the effects from drug memory or draw_effect.
 * Both read the calendar's round_index, so it moves on only after the last person is treated. The
 * draws share the model's random stream, so changing the order of persons, worms or effects
 * changes the results.
 */
#include "model/treatment.h"

#include <algorithm>
#include <cmath>

#include "numerics/whole.h"
#include "programme/programme.h"

namespace kes {

std::int32_t sterility_end(std::int32_t now, int months) {
    // The end lies one month past the sterile ones: 6 months from tick 100 give 100 + 7 * 4 = 128,
    // after the sterile updates at 104 to 124.
    return tick_after(now, static_cast<double>(months + 1) * kTicksPerMonth);
}

float draw_effect(Model& m, const ContinuousDistribution& dist, SamplerState& sampler, float p_full,
                  float p_none) {
    const double u = uniform01(m.random);
    // One draw settles which case holds: with p_full 0.1 and p_none 0.2, u = 0.95 gives the full
    // effect, 0.15 none, and 0.5 goes on to the distribution.
    if (u > 1.0 - wide(p_full)) return 1.0f;
    if (u < wide(p_none)) return 0.0f;
    return draw_continuous(dist, sampler, m.random);
}

void treatment_round(Model& m) {
    const RunControl& run = m.run;
    const ProgrammeSettings& programme = run.programme;
    const auto r = static_cast<std::size_t>(m.calendar.round_index);
    RoundRecord record;
    record.round = m.calendar.round_index + 1;
    record.month = m.clock.month;
    if (programme.given && rounds_stopped(m)) {
        // MDA has been stopped: the round is not held, and draws nothing.
        record.cancelled = true;
        ++m.calendar.round_index;
        record_round(m, record);
        return;
    }
    // Persons outside the round's ages are passed over: they draw nothing,
    // so the eligible draw as everybody would without an age limit.
    const bool limited = programme.eligibility_on;
    const AgeRange ages = limited ? programme.round_ages[r] : AgeRange{};
    const int now = m.clock.now;
    const auto eligible = [&](const Person& p) {
        return !limited || ages.contains((now - p.birth_time) / kTicksPerYear);
    };

    Population& pop = m.population;
    record.population = static_cast<std::int32_t>(pop.n_persons());
    const float cov = run.round_coverage[r];
    if (cov > 0.001f) {
        // Compliance mode 1 raises a person's compliance to this power: coverage 0.8 gives 0.25,
        // so a compliance of 0.0625 is treated with probability 0.5. The test above keeps a
        // coverage of 0 out of the division.
        const float exponent = to_float((1.0 - wide(cov)) / cov);
        const bool selective = run.round_selective[r] != 0;
        for (Person& p : pop.persons) {
            if (!eligible(p)) continue;
            ++record.eligible;
            bool treat;
            // Selective rounds and the last compliance mode draw nothing here; modes 0 and 1 take
            // one draw per eligible person.
            if (selective)
                treat = p.has(kMfPositive);
            else if (run.compliance_mode == 0)
                treat = uniform01(m.random) < wide(cov);
            else if (run.compliance_mode == 1)
                treat = uniform01(m.random) <
                        std::pow(wide(pop.details_of(p).compliance), wide(exponent));
            else
                treat = pop.details_of(p).compliance < cov;
            if (treat) {
                treat_person(m, p);
                ++record.treated;
            }
        }
    } else if (programme.given) {
        for (const Person& p : pop.persons) record.eligible += eligible(p) ? 1 : 0;
    }
    ++m.calendar.round_index;
    if (programme.given) {
        // The share is of the whole population, not of the eligible, and must exceed the limit: of
        // 3000 persons at 650000 ppm, 1950 treated fall short and 1951 suffice. The products can
        // outgrow 32 bits.
        record.effective = static_cast<long long>(record.treated) * kPpm >
                           static_cast<long long>(programme.stop_coverage_ppm) * record.population;
        record_round(m, record);
    }
}

void treat_person(Model& m, Person& p) {
    const auto r = static_cast<std::size_t>(m.calendar.round_index);
    const auto d = static_cast<std::size_t>(m.run.round_drug[r] - 1);
    const DrugProfile& drug = m.drugs.drugs[d];

    DrugEffects effects;
    DrugEffects* memory = nullptr;
    if (m.drugs.keep_drug_memory && m.population.n_drug_slots > 0)
        memory = m.population.memory_of(p.id()) + (m.drugs.drug_slot[d] - 1);
    // A kill fraction below -0.5 marks a slot not yet filled. The first treatment with a drug
    // stores its three effects, and later ones reuse them without drawing.
    if (memory != nullptr && memory->kill_fraction >= -0.5f) {
        effects = *memory;
    } else {
        DrugSamplers& samplers = m.samplers.drugs[d];
        effects.kill_fraction =
            draw_effect(m, drug.kill_dist, samplers.kill, drug.kill_p_full, drug.kill_p_none);
        effects.fecundity_reduction = draw_effect(m, drug.fecundity_dist, samplers.fecundity,
                                                  drug.fecundity_p_full, drug.fecundity_p_none);
        effects.mf_kill_fraction = draw_effect(m, drug.mf_kill_dist, samplers.mf_kill,
                                               drug.mf_kill_p_full, drug.mf_kill_p_none);
        if (memory != nullptr) *memory = effects;
    }

    Population& pop = m.population;
    const double kill = effects.kill_fraction;
    const double keep = 1.0 - wide(effects.fecundity_reduction);
    // A surviving female produces nothing in the host updates of the next
    // sterile_months months (ticks now + 4 .. now + 4 s), then at her rate
    // again; a longer sterility from an earlier treatment stands.
    const std::int32_t sterile_until =
        drug.sterile_months > 0 ? sterility_end(m.clock.now, drug.sterile_months) : kNeverSterile;
    pop.edit_female_worms(p, [&](FemaleWorm& worm) {
        if (uniform01(m.random) < kill) return false;
        // The cut is lasting and multiplies over treatments: two reductions of 0.5 leave a quarter
        // of her rate.
        scale_by(worm.mf_rate, keep);
        worm.sterile_until = std::max(worm.sterile_until, sterile_until);
        return true;
    });
    if (drug.kill_males)
        pop.edit_male_worms(p, [&](const MaleWorm&) { return !(uniform01(m.random) < kill); });
    if (p.mf_density > 0.001f) scale_by(p.mf_density, 1.0 - wide(effects.mf_kill_fraction));
}

}  // namespace kes
