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

// The scenario column of the side files: the last path component of the
// output name up to its first '.', as the long tables of the crude output
// file name it.
std::string scenario_of_base(const std::string& base_name);

// The first field of every row of a side file written under `base_name`
// (the scenario, quoted when it must be) with its comma.
std::string row_lead(const std::string& base_name);

}  // namespace kes
