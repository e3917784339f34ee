#pragma once
#include "model/exam_input.h"
#include "model/model.h"

namespace kes {

// The person as examined: `age_ticks`, the worm immune effect of the
// month's host update and its last worm census, and its chronic disease.
inline ExamInput exam_input(const Population& pop, const Person& p, int age_ticks,
                            float worm_immune_effect, int survey_index) {
    const WormCensus census = pop.census(p);
    ExamInput in;
    in.age_ticks = age_ticks;
    in.age_years = age_ticks / kTicksPerYear;
    in.sex = p.sex();
    in.n_mature_females = census.mature_females;
    in.n_mature_males = census.mature_males;
    in.worm_immune_effect = worm_immune_effect;
    in.disease = disease_state(p, pop.details_of(p));
    in.survey_index = survey_index;
    return in;
}

// Examines one person in an examination month: cohort rule, age class, one
// smear, the survey-table increments, the person's flags and history, and at
// the last survey the person's detailed-output row. Draws: the smear count,
// only when its mean exceeds 0.001.
void examine_person(Model& model, Person& person, const ExamInput& in);

}  // namespace kes
