#pragma once
#include "model/exam_input.h"
#include "model/model.h"

namespace kes {

// Examines one person in an examination month: cohort rule, age class, one
// smear, the survey-table increments, the person's flags and history, and at
// the last survey the person's detailed-output row. Draws: the smear count,
// only when its mean exceeds 0.001.
void examine_person(Model& model, Person& person, const ExamInput& in);

}  // namespace kes
