#include "model/transmission.h"

#include <new>

#include "common/fatal.h"

namespace kes {

void compute_inoculation(Model& model) {
    const Parameters& par = model.params;
    model.inoculation_rate =
        static_cast<float>(12.0 * static_cast<double>(par.transmission_factor) * par.biting_rate *
                           static_cast<double>(model.infectivity));
    if (model.flags.vector_control_now)
        model.inoculation_rate = static_cast<float>(
            static_cast<double>(
                model.run.vc_factor[static_cast<std::size_t>(model.calendar.vc_index)]) *
            static_cast<double>(model.inoculation_rate));
}

void acquisition_pass(Model& model) {
    const Population& pop = model.population;
    const int now = model.clock.now;
    for (std::size_t i = 0; i < pop.list.size(); ++i) {
        prefetch_ahead(pop, i);
        const PersonId id = pop.list[i];
        const int age_ticks = now - pop[id].birth_time;
        if (age_ticks >= 0) acquire_worms(model, id, age_ticks);
    }
}

void acquire_worms(Model& model, PersonId id, int age_ticks) {
    const Parameters& par = model.params;
    Random& rng = model.random;
    Person& p = model.population[id];
    const int sex = p.sex();
    const bool examined = (p.flags & kExaminedNow) != 0;

    const double a =
        static_cast<double>(model.exposure_by_tick_age[static_cast<std::size_t>(sex)]
                                                      [static_cast<std::size_t>(age_ticks)]);
    float larvae = 0.0f;  // no larval inoculation is modelled during the warm-up
    float worm_rate;
    if (model.clock.month < kWarmupMonths) {
        worm_rate = static_cast<float>(static_cast<double>(par.warmup_infection_rate) * a *
                                       static_cast<double>(p.exposure));
    } else {
        larvae = static_cast<float>(static_cast<double>(model.inoculation_rate) * a *
                                    static_cast<double>(p.exposure));
        if (par.larval_immunity_on) {
            const auto effect = static_cast<float>(evaluate_response(
                par.larval_immunity_fn, static_cast<double>(p.larval_immune_factor) *
                                            static_cast<double>(p.larval_immunity)));
            if (effect > 0.999f)
                worm_rate = 0.0f;
            else
                worm_rate = static_cast<float>(static_cast<double>(larvae) *
                                               static_cast<double>(par.establishment_ratio) *
                                               (1.0 - static_cast<double>(effect)));
            if (p.larval_immunity > 1e-6f)
                p.larval_immunity =
                    static_cast<float>(static_cast<double>(p.larval_immunity) *
                                       static_cast<double>(p.larval_immunity_decay));
            p.larval_immunity = static_cast<float>(static_cast<double>(p.larval_immunity) +
                                                   static_cast<double>(larvae));
        } else {
            worm_rate = static_cast<float>(static_cast<double>(larvae) *
                                           static_cast<double>(par.establishment_ratio));
        }
    }

    if (examined) {
        const int age_years = age_ticks / kTicksPerYear;
        std::size_t cell = 0;
        while (model.run.age_class_bound[cell] <= age_years) ++cell;
        SurveyTables& t = model.tables;
        const auto s = static_cast<std::size_t>(sex);
        t.foi_larvae[s][cell] += larvae;
        t.foi_worms[s][cell] += worm_rate;
    }

    const int now = model.clock.now;
    float t = 0.0f;
    for (;;) {
        t = static_cast<float>(static_cast<double>(t) + exp_wait(rng, worm_rate));
        if (t >= 0.083333333f) break;
        const auto entry_offset = static_cast<float>(48.0 * static_cast<double>(t));
        const bool female = uniform01(rng) > 0.5;
        const double d1 = static_cast<double>(draw_continuous(par.prepatent_dist, rng));
        const int mature_time =
            now + static_cast<int>(d1 * 48.0 + 0.5 + static_cast<double>(entry_offset));
        const double d2 = static_cast<double>(draw_continuous(par.worm_lifespan_dist, rng));
        const int death_time =
            now + static_cast<int>(d2 * 48.0 + 0.5 + static_cast<double>(entry_offset));
        try {
            if (female) {
                const auto mf_rate = static_cast<float>(
                    static_cast<double>(draw_continuous(par.mf_production_dist, rng)) *
                    static_cast<double>(par.mf_production_scale));
                model.population.add_worm(id, FemaleWorm{mature_time, death_time, mf_rate});
            } else {
                model.population.add_worm(id, MaleWorm{mature_time, death_time});
            }
        } catch (const std::bad_alloc&) {
            throw Fatal("\nMemory full ");
        }
    }
}

}  // namespace kes
