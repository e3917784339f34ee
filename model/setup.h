#pragma once
#include "model/model.h"

namespace kes {

// Builds the working forms of a run after its input is read, the crude
// output file is open and the stream is seeded: prepared distributions and
// response functions, exposure by tick of age, the detailed output header,
// the immunity pools, the population and its initial persons, the survey
// tables with the crude output header, the first vector-control period.
// The only draws are those of the initial population.
void setup_model(Model& model);

}  // namespace kes
