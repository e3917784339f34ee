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

// The positions before month 0: no survey reached, the first round next, and
// the first vector-control period that does not end before the start.
void start_calendar(Calendar& calendar, const RunControl& run);
inline void start_calendar(Model& model) { start_calendar(model.calendar, model.run); }

}  // namespace kes
