#pragma once
#include "model/disease.h"
#include "model/model.h"

namespace kes {

// What the monthly host update knows of a person when it examines it.
struct ExamInput {
    int age_ticks = 0;
    int age_years = 0;
    int sex = 0;
    int n_mature_females = 0;
    int n_mature_males = 0;
    float worm_immune_effect = 0.0f;
    DiseaseState disease;
    int survey_index = -1;
};

// Examines one person in an examination month: cohort rule, age class, one
// smear, the survey-table increments, the person's flags and history, and at
// the last survey the person's detailed-output row. Draws: the smear count,
// only when its mean exceeds 0.001.
void examine_person(Model& model, Person& person, const ExamInput& in);

}  // namespace kes
