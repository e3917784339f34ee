/*
 * Makes the persons of a run, first the initial population and then each month's newborns, and
 * stops a run whose numbers grow without end. Both ways of making a person append one, draw an age
 * at death from the cumulative life table, set the times in ticks and the sex flag, and only then
 * draw the traits, which depend on that flag. Every draw comes from the model's one random stream,
 * so changing the order or number of draws changes all that follows in a run. The growth watch
 * keeps its history in model.growth and, like the other refusals, ends the run by throwing Fatal.
 */
#include "model/demography.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "input/input_fields.h"
#include "model/transmission.h"
#include "numerics/life_table.h"
#include "numerics/whole.h"
#include "system/fatal.h"
#include "system/memory_budget.h"

namespace kes {
namespace {

// A value picked uniformly among the women of a mother's class drawn by
// fertility. A class with no woman this month gives what its first slot holds.
float inherited_value(Model& model, const ImmunityPool& pool) {
    // The first draw picks the class from cumulative shares, the second a woman within it; both
    // are taken even where the class is empty.
    const double u1 = uniform01(model.random);
    std::size_t i = 0;
    while (u1 > wide(pool.class_cum[i])) ++i;  // the last class holds 1.01: every draw stops
    const double u2 = uniform01(model.random);
    // The small subtraction keeps a draw at the very top inside the filled slots: with 4 values, a
    // draw of 1 gives 3.999999 and so slot 3, not 4. An empty class gives slot 0, so each class
    // needs at least one slot.
    const int j = whole_int(u2 * pool.fill[i] - 0.000001);
    return pool.values[i][static_cast<std::size_t>(j)];
}

// Monthly decay factor for a half-life drawn in years.
float decay_factor(Model& model, const ContinuousDistribution& halflife_dist,
                   SamplerState& sampler) {
    const double h = kMonthsPerYear * wide(draw_continuous(halflife_dist, sampler, model.random));
    // A half-life of 1 year is 12 months and gives 0.5^(1/12), about 0.944 a month. Below a
    // thousandth of a month the factor is 0, which also keeps a zero half-life out of the
    // division.
    return h >= 0.001 ? to_float(std::pow(0.5, 1.0 / h)) : 0.0f;
}

int to_ticks(double value) { return whole_int(value); }

[[noreturn]] void refuse_growth(const Model& model, const char* what) {
    // snprintf cuts the message at the buffer's size, so a very long file name shortens the text
    // instead of overrunning it.
    char text[400];
    std::snprintf(text, sizeof text,
                  "\n%s: the women's fertility (data line %s, per life-table class) gives %g "
                  "births a year in month %d, which would make more than %d %s: no community "
                  "grows so\n",
                  model.run.parameter_file.c_str(), field_entry(Field::fertility).line,
                  wide(model.birth_rate), model.clock.month, kMaxPersons, what);
    throw Fatal(text);
}

}  // namespace

// Inverts the cumulative death table at a uniform draw. c is the index of the upper bound of the
// class holding age: i + 1 for class i, so 1 for a newborn. For a person already past birth the
// draw is first conditioned on having survived to age.
float draw_age_at_death(Model& model, float age, int c) {
    const Parameters& p = model.params;
    double u = uniform01(model.random);
    if (age > 0.00001f)
        u = survivor_draw(died_before(p.lt_age, p.lt_cum_death, static_cast<std::size_t>(c), age),
                          u);
    // A table may end below 1 where only draws conditioned on the age reached
    // can pass its end (the reader warns of them, numerics/life_table.h): such
    // a draw dies at the last age.
    const auto last = static_cast<std::size_t>(p.n_lt_classes);
    // Stops at the first entry not below u. With 0.1 dead by age 1 and 0.3 by age 5, u = 0.2 stops
    // at the second entry and falls halfway between them, at age 3.
    std::size_t k = 0;
    while (k < last && wide(p.lt_cum_death[k]) < u) ++k;
    if (k == last && wide(p.lt_cum_death[last]) < u) return static_cast<float>(p.lt_age[last]);
    // A draw of 0 stops at entry 0, whose share is 0; moving to 1 keeps k - 1 from running below
    // the table.
    if (k == 0) k = 1;
    return interpolate(p.lt_cum_death[k - 1], static_cast<float>(p.lt_age[k - 1]),
                       p.lt_cum_death[k], static_cast<float>(p.lt_age[k]), static_cast<float>(u));
}

// Needs the person's id and sex flag already set: the sex selects both the exposure distribution
// and its sampler state. Ages and times of birth and death are left to the callers.
void set_person_traits(Model& model, Person& p, bool newborn) {
    const Parameters& par = model.params;
    Random& rng = model.random;
    PersonDetails& d = model.population.details_of(p);
    Samplers& s = model.samplers;
    p.exposure = draw_continuous(p.female() ? par.exposure_dist_women : par.exposure_dist_men,
                                 s.exposure[static_cast<std::size_t>(p.sex())], rng);
    p.mf_density = 0.0f;
    d.compliance = compliance_draw(rng, 0.999f);
    // The value -1 lies outside the range of a fraction, so a slot not yet written to can be told
    // from one holding a real kill fraction. The loop's s hides the sampler reference s within
    // this block only.
    if (model.population.n_drug_slots > 0) {
        DrugEffects* memory = model.population.memory_of(p.id());
        for (int s = 0; s < model.population.n_drug_slots; ++s) memory[s].kill_fraction = -1.0f;
    }
    p.worm_immunity = 0.0f;
    p.larval_immunity = 0.0f;
    // Persons of the initial population have no mother in the model and keep immunity 0. For
    // newborns the pools must be filled beforehand, and each kind of inheritance takes its two
    // extra draws only when it is switched on.
    if (newborn) {
        if (model.inherit_worm_immunity)
            p.worm_immunity = inherited_value(model, model.worm_immunity_pool);
        if (model.inherit_larval_immunity)
            p.larval_immunity = inherited_value(model, model.larval_immunity_pool);
    }
    p.larval_immune_factor =
        draw_continuous(par.larval_immune_factor_dist, s.larval_immune_factor, rng);
    p.worm_immune_factor = draw_continuous(par.worm_immune_factor_dist, s.worm_immune_factor, rng);
    d.hydrocele_threshold =
        draw_continuous(par.hydrocele_threshold_dist, s.hydrocele_threshold, rng);
    d.lymphoedema_threshold =
        draw_continuous(par.lymphoedema_threshold_dist, s.lymphoedema_threshold, rng);
    p.larval_immunity_decay =
        decay_factor(model, par.larval_immunity_halflife_dist, s.larval_immunity_halflife);
    p.worm_immunity_decay =
        decay_factor(model, par.worm_immunity_halflife_dist, s.worm_immunity_halflife);
    p.lymphoedema_damage = 0.0f;
    p.hydrocele_damage = 0.0f;
}

void create_initial_population(Model& model) {
    const Parameters& par = model.params;
    std::size_t total = 0;
    // A negative count is taken as 0, since converted to an unsigned size it would become
    // enormous; the loop below makes nobody for it either.
    for (const std::vector<int>& counts : model.run.initial_count)
        for (const int count : counts) total += static_cast<std::size_t>(std::max(count, 0));
    try {
        model.population.reserve(total);
    } catch (const std::bad_alloc&) {
        // new_person reports it, at the first person it cannot make
    } catch (const std::length_error&) {
    }
    for (int i = 0; i < par.n_lt_classes; ++i) {
        const auto ci = static_cast<std::size_t>(i);
        for (int sex = kMen; sex <= kWomen; ++sex) {
            const int count = model.run.initial_count[static_cast<std::size_t>(sex)][ci];
            for (int k = 0; k < count; ++k) {
                const PersonId id = new_person(model.population);
                // Two blanks: out of memory while the initial population is
                // made. The three messages of exhausted memory ("memory  full"
                // here, "memory full" at births, "Memory full" when a worm is
                // added) differ on purpose: whoever watches a run's output can
                // tell where it ran out, and scripts match the exact words.
                // Beyond the process's memory budget counts as exhausted memory.
                if (id == kNoPerson || !model.population.within_memory_budget())
                    throw Fatal("memory  full\n");
                const float age =
                    age_in_class(par.lt_age[ci], par.lt_age[ci + 1], uniform01(model.random));
                // Time 0 is the start of the run, so a person aged 30 gets a birth time 30 years
                // below zero.
                const int birth_time = to_ticks(-kTicksPerYear * wide(age));
                const float death_age = draw_age_at_death(model, age, i + 1);
                // The reference is taken after new_person has appended, because an append may move
                // the persons and leave an older reference dangling.
                Person& p = model.population.persons.back();
                p.birth_time = birth_time;
                // The age at death counts from birth, not from the start: someone aged 30 who is
                // to die at 70 dies 40 years into the run.
                p.death_time = to_ticks(kTicksPerYear * wide(death_age) + birth_time);
                p.set_flags(sex == kWomen ? kFemale : 0);
                set_person_traits(model, p, false);
            }
        }
    }
}

void add_newborns(Model& model) {
    if (model.birth_rate > 0.00001f) {
        // More births a month than a community can hold are certain: refused
        // before any is made.
        if (wide(model.birth_rate) * kOneMonthInYears > kMaxPersons) refuse_growth(model, "births");
        // Births form a Poisson process: exponential waits at the yearly rate are summed until
        // they pass the month's end. At 240 births a year the mean wait is 1/240 year, about 20
        // births a month. The wait that crosses the end is dropped, which does not bias the next
        // month because such waits have no memory.
        double sum = 0.0;
        for (;;) {
            sum += exp_wait(model.random, model.birth_rate);
            if (sum >= kOneMonthInYears) break;
            // Tested before each append, so births never take the population above kMaxPersons
            // even when the expected number passed the test above.
            if (model.population.n_persons() >= static_cast<std::uint32_t>(kMaxPersons))
                refuse_growth(model, "persons");
            const PersonId id = new_person(model.population);
            // One blank: at births.
            if (id == kNoPerson || !model.population.within_memory_budget())
                throw Fatal("memory full\n");
            // sum is the time in years since the month began, so births are spread over the month
            // rather than all placed at its start.
            const int birth_time = to_ticks(model.clock.now + kTicksPerYear * sum);
            const float death_age = draw_age_at_death(model, 0.0f, 1);
            const bool female = uniform01(model.random) <= 0.5;
            Person& p = model.population.persons.back();
            p.birth_time = birth_time;
            p.death_time = to_ticks(kTicksPerYear * wide(death_age) + birth_time);
            p.set_flags(female ? kFemale : 0);
            set_person_traits(model, p, true);
        }
    }
}

namespace {

// Months are counted from month 0 of year 0, so 24000 reads 2000/01 and 24011 reads 2000/12.
std::string year_text(int absolute_month) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%02d", absolute_month / kMonthsPerYear,
                  absolute_month % kMonthsPerYear + 1);
    return buf;
}

std::string megabytes(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f MB", bytes / (1 << 20));
    return buf;
}

std::size_t worms_of(const Population& pop) {
    std::size_t worms = 0;
    for (const Person& p : pop.persons)
        worms += std::size_t{pop.n_female_worms(p.id())} + pop.n_male_worms(p.id());
    return worms;
}

}  // namespace

// Meant to be called once a year: each call adds one entry to the history, and the ratios of
// neighbouring entries are read as yearly growth. It changes nothing but that history unless it
// throws.
void watch_growth(Model& model) {
    GrowthWatch& w = model.growth;
    constexpr std::size_t n = GrowthWatch::kYears;
    Population& pop = model.population;
    // Shifts each history one place down, so the oldest value lands in the last slot and is
    // overwritten below. Index n is then this year and index 0 is n years ago.
    for (auto* values : {&w.persons, &w.worms, &w.bytes})
        std::rotate(values->begin(), values->begin() + 1, values->end());
    w.persons[n] = pop.n_persons();
    w.worms[n] = worms_of(pop);
    w.bytes[n] = pop.person_bytes_held() + pop.worm_bytes_held();
    if (w.seen == 0) w.first_persons = w.persons[n];
    // n yearly steps need n + 1 entries, so nothing is judged before call n + 1; seen stops
    // counting there.
    if (w.seen <= n) ++w.seen;
    if (w.seen <= n) return;
    // Every step must exceed the factor, so a single slow year clears the series. A zero as the
    // base of a step also clears it, which keeps rate() from dividing by zero for a series that
    // passed.
    const auto growing = [](const auto& values) {
        for (std::size_t k = 1; k <= n; ++k)
            if (values[k - 1] == 0 || static_cast<double>(values[k]) <=
                                          kRunawayGrowth * static_cast<double>(values[k - 1]))
                return false;
        return true;
    };
    // Besides the growth, a population many times its start, or worms by
    // the thousand in every host: an infection that spreads through a
    // community grows fast for some years too, but its hosts carry tens of
    // worms at most.
    const bool persons = growing(w.persons) && w.persons[n] > kRunawaySize * w.first_persons;
    // Worms are judged only where the persons do not already explain the growth, and the bytes
    // held must grow as well, since memory is the only limit this case can break.
    const bool worms = !persons && growing(w.worms) && growing(w.bytes) &&
                       w.worms[n] > kRunawayWormsPerPerson * w.persons[n];
    if (!persons && !worms) return;

    // The last year's rate to the end of the run.
    const double years_left =
        static_cast<double>(model.run.n_months - model.clock.month) / kMonthsPerYear;
    const auto rate = [](const auto& values) {
        return static_cast<double>(values[n]) / static_cast<double>(values[n - 1]);
    };
    const double bytes_rate = rate(w.bytes);
    const double budget = static_cast<double>(memory_budget());
    const double bytes_now = static_cast<double>(w.bytes[n]);
    // Compounds the last year's rate over the years left: 100 MB doubling yearly with 5 years to
    // go becomes 3200 MB.
    const bool outgrows_memory =
        bytes_rate > 1.0 && bytes_now * std::pow(bytes_rate, years_left) > budget;
    const bool outgrows_persons =
        persons && static_cast<double>(w.persons[n]) * std::pow(rate(w.persons), years_left) >
                       static_cast<double>(kMaxPersons);
    // Fast growth alone does not stop a run; one that would finish within both limits goes on.
    if (!outgrows_memory && !outgrows_persons) return;

    const int now = model.run.start_month + model.clock.month;
    const int from = now - static_cast<int>(n) * kMonthsPerYear;
    const int end = model.run.start_month + model.run.n_months;
    std::string when;
    if (outgrows_memory) {
        // Solves budget = bytes_now * rate^years for the years: from 100 MB, doubling, a budget of
        // 800 MB is reached in 3. The rate is above 1 here, so the divisor is positive.
        const double years = std::log(budget / bytes_now) / std::log(bytes_rate);
        when = "it would need more than the " + megabytes(budget) +
               " of memory this run may use by " +
               std::to_string((now + static_cast<int>(std::ceil(years * kMonthsPerYear))) /
                              kMonthsPerYear);
    } else {
        when = "it would pass " + std::to_string(kMaxPersons) + " persons";
    }
    char growth[64];
    std::string text = "\n" + model.run.parameter_file + ": the population grows without end: ";
    if (persons) {
        std::snprintf(growth, sizeof growth, "x%.2f", rate(w.persons));
        char births[32];
        std::snprintf(births, sizeof births, "%.0f", wide(model.birth_rate));
        text += std::to_string(w.persons[0]) + " persons in " + year_text(from) + ", " +
                std::to_string(w.persons[n]) + " in " + year_text(now) +
                ", more by over a tenth in each of these years (" + growth +
                " in the last), with " + births +
                " births a year now from the women's fertility (data line " +
                field_entry(Field::fertility).line + ", per life-table class)";
    } else {
        std::snprintf(growth, sizeof growth, "x%.2f", rate(w.worms));
        text += std::to_string(w.worms[0]) + " worms in " + year_text(from) + ", " +
                std::to_string(w.worms[n]) + " in " + year_text(now) + " in " +
                std::to_string(w.persons[n]) +
                " persons, more by over a tenth in each of these years (" + growth +
                " in the last), from the acquisition of worms (the biting rate, data line " +
                field_entry(Field::biting_rate).line + ", the establishment ratio, data line " +
                field_entry(Field::establishment_ratio).line +
                ", and the worm lifespan, data line " +
                field_entry(Field::worm_lifespan_dist).line + ")";
    }
    text += ". Growing so, " + when + ", before the run ends in " + year_text(end) +
            ": no community grows so, and the run is stopped\n";
    // What the input warned about is the likely cause.
    std::size_t shown = 0;
    // At most five warnings are repeated; with eight, the text ends in "and 3 more".
    for (const std::string& warning : model.warnings) {
        if (shown == 0) text += "the input was read with these warnings:\n";
        if (++shown > 5) {
            text += "and " + std::to_string(model.warnings.size() - 5) + " more\n";
            break;
        }
        text += warning + "\n";
    }
    throw Fatal(text);
}

// Newborns are made first, so the acquisition pass starts from a population that already holds
// them.
void add_births(Model& model) {
    add_newborns(model);
    acquisition_pass(model);
}

}  // namespace kes
