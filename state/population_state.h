#pragma once
// The population store in a saved state: every record, the persons in list
// order with their worms in list order (newest first), the free records in
// the order they will be reused, every record's drug memory and survey
// history. Written and read through one list of fields per record type, so
// that the two directions cannot disagree.
//
//   uint32 records, then the listed persons: uint32 count, per person its
//   record id, flags, fields and details, uint32 female worms and their
//   fields, uint32 male worms and theirs; the free records: uint32 count, per
//   record its id and details (most recently freed last); drug memory: uint32
//   slots, the drug of each slot, then per record and slot kill, mf kill,
//   fecundity reduction; history: the layout (switch, surveys, six array
//   switches), then every array that exists, per record its entries by
//   survey.
#include <vector>

#include "model/model.h"
#include "state/state_file.h"

namespace kes {

// The drug (1-based, as in the drug file) whose memory each slot of the
// store's drug memory holds.
std::vector<int> slot_drugs(const Population& population, const DrugTable& drugs);

void write_population(StateWriter& w, const Population& population,
                      const std::vector<int>& slot_drugs);

// Reads a saved population into `into`, a store that new_population has set
// up empty for this run's record layout, keeping that layout: each drug's
// memory goes to this run's slot of the drug (`slot_drugs` of `into`; a
// drug that no earlier round gave is remembered by nobody), the history to
// this run's survey arrays (the surveys still to come empty). The records,
// their ids and the free pool's order are those saved. Throws StateDamage for
// anything that no store holds: an id out of range or twice, counts beyond
// the bytes there are.
void read_population(StateReader& r, Population& into, const std::vector<int>& slot_drugs);

}  // namespace kes
