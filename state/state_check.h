#pragma once
// Every value of a saved state held against what a run of this input could
// have written at the end of the state's month, as the crude-file check holds
// a crude output file against what a run writes: counts and sums within
// their ranges, times within the ages the life table allows, positions of
// the calendar and the programme within the lists of the run-control file,
// rounds and survey records those of the months before the branch point, in
// order. A state with its checksum made right but a value changed is refused
// as damage, naming the part and the value, before any of it is used; so a
// resumed run never indexes its input by a value of the file, and never
// writes a crude output file that the reports would refuse.
#include "model/model.h"
#include "state/branch_point.h"
#include "state/model_state.h"

namespace kes {

// Throws StateDamage when the state's run starts or ends beyond the years
// of any input file: checked first, before its months are counted with this
// run's.
void check_saved_run(const SavedState& state);

// Throws StateDamage for the first value of `state` that no run writes. The
// model is prepared (prepare_model) for the resumed run, its crude output
// file begun; `here` is its branch point at the state's month, which agrees
// with the state's (first_difference is empty).
void check_saved_state(const SavedState& state, const Model& model, const BranchPoint& here);

}  // namespace kes
