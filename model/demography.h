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

// The month's births (add_newborns), then the worm-acquisition pass over
// every person.
void add_births(Model& model);

}  // namespace kes
