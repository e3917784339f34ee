#pragma once
// The person as the examination and the programme's surveys see it.
#include "model/disease.h"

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

}  // namespace kes
