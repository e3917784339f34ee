#pragma once
#include "model/model.h"

namespace kes {

// The header of the crude output file a run of `run` writes: its age and
// mf-count classes.
CrudeHeader crude_header(const RunControl& run);

// Writes the crude output file's header and creates the survey tables, all
// cells 0.
void start_survey_tables(Model& model);

// Completes an examination month: both-sexes and all-ages cells, means,
// frequency totals, one survey record when the month holds a survey, then
// clears the tables.
void close_examination(Model& model);

void clear_survey_tables(SurveyTables& tables);

}  // namespace kes
