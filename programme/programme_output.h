#pragma once
// The programme's side files, beside the crude output file and written
// through the same staged outputs (they take their names only when the run
// is complete), in the long comma-separated forms of docs/programme.md:
//   <base>.ag.csv   antigen counts by survey, sex and age class
//   <base>.tas.csv  every pre-TAS and TAS: tested, positive, cut-off, passed
//   <base>.mda.csv  every round, given or cancelled, with its coverage
#include <string>

#include "model/model.h"

namespace kes {

// Creates the side files that the settings ask for and writes their header lines.
void open_programme_files(Model& model);

// The rows of this month's antigen tables (after their totals are formed).
void write_antigen_rows(Model& model);

void write_survey_row(Model& model, const ProgrammeSurvey& survey);
void write_round_row(Model& model, const RoundRecord& round);

// The last path component of a file name up to its first '.': the scenario
// column of the side files, taken from the run-control file's name (from the
// output name for a model set up without one).
std::string scenario_of_base(const std::string& base_name);

// The first field of every row of the run's side files (its scenario,
// quoted when it must be) with its comma.
std::string row_lead(const Model& model);

}  // namespace kes
