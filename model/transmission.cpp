#include "model/transmission.h"

#include <cstdio>
#include <new>
#include <string>

#include "input/input_fields.h"
#include "numerics/whole.h"
#include "system/fatal.h"

namespace kes {

void add_to_foi_tables(Model& model, int sex, int age_ticks, const InfectionRates& r) {
    const int age_years = age_ticks / kTicksPerYear;
    std::size_t cell = 0;
    while (model.run.age_class_bound[cell] <= age_years) ++cell;
    SurveyTables& t = model.tables;
    const auto s = static_cast<std::size_t>(sex);
    t.foi_larvae[s][cell] += r.larvae;
    t.foi_worms[s][cell] += r.worms;
}

namespace {

// add_new_worm, inlined into the loop of add_month_worms.
KES_ALWAYS_INLINE void new_worm(Model& model, Random& rng, int now, Person& p, float entry_offset) {
    const Parameters& par = model.params;
    // Maturity and death: a time in years after entry, rounded to the tick.
    auto tick_at = [&](double years) {
        return tick_after(now, years * kTicksPerYear + 0.5 + entry_offset);
    };
    Samplers& samplers = model.samplers;
    const bool female = uniform01(rng) > 0.5;
    const int mature_time = tick_at(draw_continuous(par.prepatent_dist, samplers.prepatent, rng));
    const int death_time =
        tick_at(draw_continuous(par.worm_lifespan_dist, samplers.worm_lifespan, rng));
    try {
        if (female) {
            const float mf_rate = to_float(
                wide(draw_continuous(par.mf_production_dist, samplers.mf_production, rng)) *
                par.mf_production_scale);
            model.population.add_worm(p, FemaleWorm{mature_time, death_time, mf_rate});
        } else {
            model.population.add_worm(p, MaleWorm{mature_time, death_time});
        }
    } catch (const std::bad_alloc&) {
        // A line end first, a blank after and none at the end: the words of
        // this place differ from those of the other two places that run out
        // of memory, so that the output tells them apart (see
        // create_initial_population).
        throw Fatal("\nMemory full ");
    }
}

// An input value as messages name it: its label, value and data line.
std::string given(Field field, double value) {
    const FieldEntry& entry = field_entry(field);
    char text[200];
    std::snprintf(text, sizeof text, "%s %g (data line %s)", entry.label, value, entry.line);
    return text;
}

// A person's worms arrive one by one within a month; at a rate beyond any
// infection (a product of input values that has grown out of scale, up to
// infinity) they would arrive without end. Refused, naming the factors of the
// rate and where they were given.
}  // namespace

[[noreturn]] void refuse_worm_rate(const Model& model, const Person& p, double exposure_at_age,
                                   const InfectionRates& rates) {
    const Parameters& par = model.params;
    const ContinuousDistribution& exposure =
        p.female() ? par.exposure_dist_women : par.exposure_dist_men;
    char head[240];
    std::snprintf(head, sizeof head,
                  "\n%s: a person's rate of acquiring worms reached %g a year in month %d, more "
                  "than the %g that any infection stays below; it is ",
                  model.run.parameter_file.c_str(), wide(rates.worms), model.clock.month,
                  kMaxWormRate);
    std::string text = head;
    if (model.clock.month < kWarmupMonths) {
        text += "the " + given(Field::warmup_infection_rate, par.warmup_infection_rate);
    } else {
        char inoculation[120];
        std::snprintf(inoculation, sizeof inoculation, "the inoculation rate %g (",
                      wide(model.inoculation_rate));
        text += given(Field::establishment_ratio, par.establishment_ratio) + " x " + inoculation +
                given(Field::transmission_factor, par.transmission_factor) + " x " +
                given(Field::biting_rate, par.biting_rate) + " x the infectivity)";
    }
    char rest[120];
    std::snprintf(rest, sizeof rest, " x the age exposure %g (data line 5) x the exposure %g (",
                  exposure_at_age, wide(p.exposure));
    text += rest +
            (exposure.origin.empty() ? std::string("the exposure distribution") : exposure.origin) +
            ")\n";
    throw Fatal(text);
}

void compute_inoculation(Model& model) {
    const Parameters& par = model.params;
    model.inoculation_rate = to_float(kMonthsPerYear * wide(par.transmission_factor) *
                                      par.biting_rate * model.infectivity);
    if (model.flags.vector_control_now)
        scale_by(model.inoculation_rate,
                 model.run.vc_factor[static_cast<std::size_t>(model.calendar.vc_index)]);
}

void add_new_worm(Model& model, Random& random, int now, Person& p, float entry_offset) {
    new_worm(model, random, now, p, entry_offset);
}

void worm_memory_full() { throw Fatal("\nMemory full "); }

Random add_month_worms(Model& model, Random random, const AcquisitionMonth& am, Person& p, float t,
                       float rate) {
    do {
        new_worm(model, random, am.now, p, to_float(kTicksPerYear * wide(t)));
    } while (next_event_before(random, rate, t, to_float(kOneMonthInYears)));
    // Beyond the process's memory budget, as when no worm record can be had.
    if (!model.population.worms_within_memory_budget()) [[unlikely]]
        worm_memory_full();
    return random;
}

AcquisitionMonth acquisition_month(const Model& model) {
    const Parameters& par = model.params;
    AcquisitionMonth am;
    am.now = model.clock.now;
    am.warmup = model.clock.month < kWarmupMonths;
    am.warmup_infection_rate = par.warmup_infection_rate;
    am.inoculation_rate = model.inoculation_rate;
    am.establishment_ratio = par.establishment_ratio;
    am.larval_immunity_on = par.larval_immunity_on != 0;
    am.larval_immunity = resolve_response(par.larval_immunity_fn);
    for (int sex = kMen; sex <= kWomen; ++sex)
        am.exposure_by_tick_age[sex] =
            model.exposure_by_tick_age[static_cast<std::size_t>(sex)].data();
    return am;
}

void acquisition_pass(Model& model) {
    const AcquisitionMonth am = acquisition_month(model);
    with_own_stream(model.random, [&](Random& random) {
        for (Person& p : model.population.persons) {
            const int age_ticks = am.now - p.birth_time;
            if (age_ticks >= 0) acquire_worms(model, random, am, p, age_ticks);
        }
    });
}

void acquire_worms(Model& model, Person& p, int age_ticks) {
    acquire_worms(model, model.random, acquisition_month(model), p, age_ticks);
}

}  // namespace kes
