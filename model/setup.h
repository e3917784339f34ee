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

// The part of set-up that makes no person and draws nothing, which a run
// resumed from a saved state needs before the state fills in the rest:
// prepared distributions and response functions, exposure by tick of age,
// the detailed output header, the immunity pools, an empty population with
// this run's record layout, the survey tables with the crude output header.
void prepare_model(Model& model);

// The drug-memory triples of every person record: one per drug the rounds
// give, when the drug file keeps drug memory; 0 otherwise.
int drug_memory_slots(const Model& model);

}  // namespace kes
