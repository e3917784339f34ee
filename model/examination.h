#pragma once
#include "model/exam_input.h"
#include "model/model.h"

namespace kes {

// The person as examined: `age_ticks`, the worm immune effect of the
// month's host update and its last worm census, and its chronic disease.
ExamInput exam_input(const Population& population, const Person& person, int age_ticks,
                     float worm_immune_effect, int survey_index);

// Examines one person in an examination month: cohort rule, age class, one
// smear, the survey-table increments, the person's flags and history, and at
// the last survey the person's detailed-output row. Draws: the smear count,
// only when its mean exceeds 0.001.
void examine_person(Model& model, Person& person, const ExamInput& in);

}  // namespace kes
