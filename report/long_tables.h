#pragma once
// The long tables of the report program: `kesreport --csv FILE` and
// `kesreport --ensemble DIR` (docs/tables.md).
#include <string>

namespace kes {

// FILE.csv from FILE.kof (names as for the .prn tables). Returns 0; throws
// Fatal with the message for the user, leaving no table.
int write_csv_report(const std::string& name);

// The tables of the ensemble folder `dir` that the list `tables` names
// (tables/table_choice.h; empty: those the folder's marker names, else the
// default), on `jobs` worker threads (0: one per core).
int write_ensemble_report(const std::string& dir, unsigned jobs, const std::string& tables = "");

}  // namespace kes
