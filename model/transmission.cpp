#include "model/transmission.h"

#include <cstdio>
#include <new>
#include <string>

#include "common/fatal.h"
#include "model/input_fields.h"
#include "numerics/whole.h"

namespace kes {

namespace {

// This month's rates of one person: L3 larvae received and adult worms
// established (per year). No larvae are modelled during the warm-up, when
// worms come at the warm-up rate; after it larval immunity, when modelled,
// blocks a share of the larvae and grows by them.
struct InfectionRates {
    float larvae = 0.0f;
    float worms = 0.0f;
};

InfectionRates infection_rates(Model& model, Person& p, double exposure_at_age) {
    const Parameters& par = model.params;
    InfectionRates r;
    if (model.clock.month < kWarmupMonths) {
        r.worms = to_float(wide(par.warmup_infection_rate) * exposure_at_age * p.exposure);
        return r;
    }
    r.larvae = to_float(wide(model.inoculation_rate) * exposure_at_age * p.exposure);
    if (!par.larval_immunity_on) {
        r.worms = to_float(wide(r.larvae) * par.establishment_ratio);
        return r;
    }
    const float effect = to_float(evaluate_response(
        par.larval_immunity_fn, wide(p.larval_immune_factor) * p.larval_immunity));
    if (effect > 0.999f)
        r.worms = 0.0f;
    else
        r.worms = to_float(wide(r.larvae) * par.establishment_ratio * (1.0 - effect));
    if (p.larval_immunity > 1e-6f) scale_by(p.larval_immunity, p.larval_immunity_decay);
    add_to(p.larval_immunity, r.larvae);
    return r;
}

// An examined person's rates go to the force-of-infection tables of its age
// class.
void add_to_foi_tables(Model& model, int sex, int age_ticks, const InfectionRates& r) {
    const int age_years = age_ticks / kTicksPerYear;
    std::size_t cell = 0;
    while (model.run.age_class_bound[cell] <= age_years) ++cell;
    SurveyTables& t = model.tables;
    const auto s = static_cast<std::size_t>(sex);
    t.foi_larvae[s][cell] += r.larvae;
    t.foi_worms[s][cell] += r.worms;
}

// A new worm that enters `entry_offset` ticks into the month. Draws: its
// sex, prepatent period, lifespan and, for a female, production.
void add_new_worm(Model& model, PersonId id, float entry_offset) {
    const Parameters& par = model.params;
    Random& rng = model.random;
    const int now = model.clock.now;
    // Maturity and death: a time in years after entry, rounded to the tick.
    auto tick_at = [&](double years) {
        return tick_after(now, years * kTicksPerYear + 0.5 + entry_offset);
    };
    const bool female = uniform01(rng) > 0.5;
    const int mature_time = tick_at(draw_continuous(par.prepatent_dist, rng));
    const int death_time = tick_at(draw_continuous(par.worm_lifespan_dist, rng));
    try {
        if (female) {
            const float mf_rate = to_float(wide(draw_continuous(par.mf_production_dist, rng)) *
                                           par.mf_production_scale);
            model.population.add_worm(id, FemaleWorm{mature_time, death_time, mf_rate});
        } else {
            model.population.add_worm(id, MaleWorm{mature_time, death_time});
        }
    } catch (const std::bad_alloc&) {
        // A line end first, a blank after and none at the end: the spelling of
        // this place, kept as it is (see create_initial_population).
        throw Fatal("\nMemory full ");
    }
}

// An input value as messages name it: its label, value and data line.
std::string given(Field field, double value) {
    const FieldSpec& spec = field_spec(field);
    char text[200];
    std::snprintf(text, sizeof text, "%s %g (data line %s)", spec.label, value, spec.line);
    return text;
}

// A person's worms arrive one by one within a month; at a rate beyond any
// infection (a product of input values that has grown out of scale, up to
// infinity) they would arrive without end. Refused, naming the factors of the
// rate and where they were given.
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

}  // namespace

void compute_inoculation(Model& model) {
    const Parameters& par = model.params;
    model.inoculation_rate = to_float(kMonthsPerYear * wide(par.transmission_factor) *
                                      par.biting_rate * model.infectivity);
    if (model.flags.vector_control_now)
        scale_by(model.inoculation_rate,
                 model.run.vc_factor[static_cast<std::size_t>(model.calendar.vc_index)]);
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
    Person& p = model.population[id];
    const int sex = p.sex();
    const double exposure_at_age = model.exposure_by_tick_age[static_cast<std::size_t>(sex)]
                                                             [static_cast<std::size_t>(age_ticks)];
    const InfectionRates rates = infection_rates(model, p, exposure_at_age);
    if ((p.flags & kExaminedNow) != 0) add_to_foi_tables(model, sex, age_ticks, rates);

    // Worms arrive one by one, at exponential waits at the worm rate, until
    // the month is over.
    if (rates.worms > kMaxWormRate) refuse_worm_rate(model, p, exposure_at_age, rates);
    float t = 0.0f;
    for (;;) {
        t = to_float(wide(t) + exp_wait(model.random, rates.worms));
        if (t >= to_float(kOneMonthInYears)) break;
        add_new_worm(model, id, to_float(kTicksPerYear * wide(t)));
    }
}

}  // namespace kes
