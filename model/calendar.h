#pragma once
#include "model/model.h"

namespace kes {

// Decides what happens this month: examination, survey record, first and
// last survey, vector control and treatment. Walks the survey, vector-control
// and round lists with positions kept from month to month.
void set_month_flags(Model& model);

// Whether set_month_flags will set examine_now in `month`, a later month than
// the current one (the calendar's positions as they stand). Changes nothing.
bool examines_in(const Model& model, int month);

}  // namespace kes
