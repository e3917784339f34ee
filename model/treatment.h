#pragma once
#include "model/model.h"

namespace kes {

// One drug effect: 1 with probability p_full, 0 with probability p_none,
// otherwise a draw from dist (with the run's sampler state of that record).
// Draws: one uniform, then the distribution's.
float draw_effect(Model& model, const ContinuousDistribution& dist, SamplerState& sampler,
                  float p_full, float p_none);

// Holds round round_index on the whole population, in list order, and moves
// on to the next round. Only persons of the round's ages are eligible (all
// without an age limit); coverage is the share of them treated. Draws per
// eligible person: the selection draw (compliance modes 0 and 1, unless
// selective), then treat_person's; nothing for the others. Once the stopping
// rule has stopped MDA, the round is cancelled and draws nothing. With
// programme settings, the round is counted and recorded (programme/programme.h).
void treatment_round(Model& model);

// Gives the current round's drug to one person. Draws: the three effects
// (kill, fecundity, mf kill) unless remembered, one uniform per female worm
// newest first, then one per male worm when the drug kills males. A drug with
// months without mf makes each surviving female sterile for them
// (sterility_end); that draws nothing.
void treat_person(Model& model, Person& person);

// The tick from which a female treated at tick `now` produces again after
// `months` months without mf: the host updates of the next `months` months
// find her sterile, the one after produces.
std::int32_t sterility_end(std::int32_t now, int months);

}  // namespace kes
