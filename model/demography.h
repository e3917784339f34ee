#pragma once
#include "model/model.h"

namespace kes {

// Age at death in years, drawn from the piecewise-linear life table and
// conditioned on survival to `age` when age > 0.00001 (then c is the index of
// the life-table bound above the age). Draws: one uniform.
float draw_age_at_death(Model& model, float age, int c);

// The traits every new person gets, after its times and sex are set.
// Draws, in order: exposure, compliance, [newborns: inherited worm immunity
// (two uniforms), inherited larval immunity (two uniforms)], larval immune
// factor, worm immune factor, hydrocele threshold, lymphoedema threshold,
// larval immunity half-life, worm immunity half-life.
void set_person_traits(Model& model, Person& person, bool newborn);

// The initial population: for each life-table class, its men then its women.
// Draws per person: age within the class, age at death, then the traits.
void create_initial_population(Model& model);

// Largest number of persons a population may reach: ten times the largest
// initial population. Births beyond it end the run with a message.
constexpr int kMaxPersons = 100000000;

// The month's births as a Poisson process at `birth_rate` per year. Draws
// per birth: waiting time, age at death, sex, traits; then one final waiting
// time that ends the month. Throws Fatal when the births would take the
// population above kMaxPersons.
void add_newborns(Model& model);

// A population that grows without end is stopped as soon as its growth is
// certain, before it fills the memory: at each January (month 0, 12, ...),
// when the persons have grown by more than kRunawayGrowth in each of the
// last five years and are more than kRunawaySize times those of the first
// January, or the worms and the bytes the population holds have grown so
// and the hosts carry more than kRunawayWormsPerPerson worms each; and when
// growing at the last year's rate until the run's end would take the
// population beyond the memory budget (system/memory_budget.h) or above
// kMaxPersons. Throws Fatal naming the growth (persons and births a year, or
// worms), the parameter file's line it comes from and the run's input
// warnings (a line cut short is the usual cause). No community grows by a
// tenth a year for five years: the fastest-growing countries grow by 4 %.
constexpr double kRunawayGrowth = 1.10;
constexpr std::size_t kRunawaySize = 5;
constexpr std::size_t kRunawayWormsPerPerson = 1000;
void watch_growth(Model& model);

// The month's births (add_newborns), then the worm-acquisition pass over
// every person.
void add_births(Model& model);

}  // namespace kes
