#pragma once
// The readers of the three input files, one per file, as `read_input` calls
// them; each takes an open file positioned where its part begins and throws
// Fatal("<file>:<line>: ...\n") at the first line it refuses.
#include <string>
#include <string_view>

#include "model/line_reader.h"
#include "model/model.h"

namespace kes {

// The whole parameter file, with the values derived from it alone
// (lt_age[0], lt_cum_death[0], fertility_by_year, unit means).
void read_parameter_file(InputFile& file, Parameters& params);

// The whole drug file; every drug_slot entry is 0 afterwards.
void read_drug_file(InputFile& file, DrugTable& drugs);

// Lines 3 on of the run-control file, after the parameter file and the drug
// file have been read: reads and derives every value of `run`, numbers the
// drugs that rounds use in drugs.drug_slot, normalises
// params.initial_share, and finally makes all month numbers relative to
// start_month. run.drug_file names the drug file in messages.
void read_run_control(InputFile& file, RunControl& run, Parameters& params, DrugTable& drugs);

// The text forms of a continuous distribution:
//   full       "%f %f %f %d %f %f %f %f %f"  offset lower upper type mean p1 p2 p3 p4
//   unit_mean  "%f %f %f %d %f %f %f %f"     offset lower upper type p1 p2 p3 p4; mean 1
//   brief      "%f %f %f %d %f %f %f"        offset lower upper type mean p1 p2
enum class DistributionForm { full, unit_mean, brief };

// Reads one distribution line into `dist` and, when `table_block` is set and
// the type is 10, the table block that follows it ("%d" rows, then that many
// lines "%f %f" of value and probability). Refuses types that do not exist,
// type 10 where no table block can follow, and bounds that no draw can meet.
void read_continuous(InputFile& file, std::string& line, ContinuousDistribution& dist,
                     DistributionForm form, bool table_block, std::string_view what);

}  // namespace kes
