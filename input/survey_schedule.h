#pragma once
// The months in which a run writes its survey records, from its run-control
// file alone, as the calendar holds them (model/calendar.h, a test holds the
// two equal): the survey list is taken in its order, every entry whose month
// has come counted, and a record written in a month that an entry names, once
// however many do. A crude output file of a complete run of the file holds
// exactly these records; one that holds fewer was cut short, as by a copy
// that was interrupted on the border of a record.
#include <vector>

#include "input/run_input.h"

namespace kes {

// The months since the start of the run, ascending.
std::vector<int> survey_record_months(const RunControl& run);

}  // namespace kes
