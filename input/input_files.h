#pragma once
// The readers of the three input files, one per file, as `read_input` calls
// them; each takes an open file positioned where its part begins and reports
// what it finds wrong to an InputCheck (input/input_check.h): in a run the
// first error throws Fatal("<file>:<line>: ...\n"), in a check every error is
// recorded and the reader goes on. The forms without an InputCheck are those
// of a run, with warnings on standard error.
#include <string>
#include <string_view>

#include "input/input_check.h"
#include "input/line_reader.h"
#include "input/run_input.h"

namespace kes {

// The whole parameter file, with the values derived from it alone
// (lt_age[0], lt_cum_death[0], fertility_by_year, unit means). Returns whether
// its life table is sound (fertility_by_year is then in place).
bool read_parameter_file(InputFile& file, InputCheck& check, Parameters& params);
void read_parameter_file(InputFile& file, Parameters& params);

// The whole drug file; every drug_slot entry is 0 afterwards.
void read_drug_file(InputFile& file, InputCheck& check, DrugTable& drugs);
void read_drug_file(InputFile& file, DrugTable& drugs);

// What of the other two files the rest of the run-control file can use.
struct NamedFiles {
    bool parameters = false;  // the parameter file was read whole, its life table sound
    bool drugs = false;       // the drug file was read whole
};

// Lines 3 on of the run-control file, after the parameter file and the drug
// file have been read: reads and derives every value of `run`, numbers the
// drugs that rounds use in drugs.drug_slot, normalises
// params.initial_share, and finally makes all month numbers relative to
// start_month. run.drug_file names the drug file in messages. What depends on
// a file that `named` does not vouch for is not formed.
void read_run_control(InputFile& file, InputCheck& check, RunControl& run, Parameters& params,
                      DrugTable& drugs, NamedFiles named);
void read_run_control(InputFile& file, RunControl& run, Parameters& params, DrugTable& drugs);

// The programme settings (input/programme_settings.h): the named lines after the
// age classes, to the end of the file; an unknown name, or a setting given
// twice, is an error at its line. Dates stay absolute months (12y + m - 1),
// for the caller to shift with the others. With `span_known` (valid start and
// end years) dates outside the run are warned about; with `params` (the
// parameter file read, the initial population formed) a TAS that its
// children cannot make pass as WHO designs it.
void read_programme_settings(InputFile& file, InputCheck& check, RunControl& run, bool span_known,
                             const Parameters* params = nullptr);

// "June 2005" for an absolute month number.
std::string month_date_text(int month);

// The text forms of a continuous distribution:
//   full       "%f %f %f %d %f %f %f %f %f"  offset lower upper type mean p1 p2 p3 p4
//   unit_mean  "%f %f %f %d %f %f %f %f"     offset lower upper type p1 p2 p3 p4; mean 1
//   brief      "%f %f %f %d %f %f %f"        offset lower upper type mean p1 p2
enum class DistributionForm { full, unit_mean, brief };

// Reads one distribution line into `dist` and, when `table_block` is set and
// the type is 10, the table block that follows it ("%d" rows, then that many
// lines "%f %f" of value and probability). Refuses types that do not exist,
// type 10 where no table block can follow, bounds that no draw can meet and
// parameters with which the type draws nothing; warns about bounds that cut
// away most of the distribution. `fraction`: the quantity is a drug effect,
// 0 to 1. `field` is the line's field, under which its values are recorded
// in the file's layout. `what` names the distribution ("the worm lifespan
// distribution"), and with its place becomes dist.origin.
void read_continuous(InputFile& file, InputCheck& check, Field field, ContinuousDistribution& dist,
                     DistributionForm form, bool table_block, const std::string& what,
                     bool fraction = false);

}  // namespace kes
