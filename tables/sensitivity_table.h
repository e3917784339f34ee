#pragma once
// sensitivity.csv of an ensemble whose draws ran with parameter sets
// (parameter_sets.csv): the partial rank correlation coefficient of each
// field the sets vary with each outcome of the draws, and its p-value
// (numerics/rank_correlation.h; Marino et al. 2008), per scenario:
//
//   scenario,year,outcome,field,draws,prcc,p_value
//
// The outcomes, of the whole population at each survey:
//   mf_prevalence          mf_positive / examined (draws where somebody was examined)
//   mf_stays_below_1pct    1 when below 1 % at this survey and every later one, else 0
//   antigen_prevalence     at each antigen survey, all ages (draws with side files)
// A field varies when its column holds numbers that are not all the same.
// `prcc` and `p_value` are empty where they are not defined (an outcome
// that is the same in every draw).
#include <filesystem>

#include "tables/ensemble_tables.h"

namespace kes {

// Writes DIR/sensitivity.csv when DIR has parameter_sets.csv (else nothing)
// from the draws' crude output files and antigen side files. Throws Fatal
// naming the file of a draw that is missing or damaged, or of a
// parameter_sets.csv that does not list the draws of seeds.csv.
void write_sensitivity_table(const std::filesystem::path& dir, const EnsembleList& list);

}  // namespace kes
