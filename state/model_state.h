#pragma once
// The whole state of a run at the end of a month's work, as the payload of a
// state file: what the run was (its run-control file and the settings that
// shaped it so far), the clocks, the month's flags, the calendar's positions,
// the random stream, the month's sums, the immunity pools, the population,
// the survey tables, and what the crude and detailed output files hold so
// far. Sections, in this order:
//   "RUN "  the run-control file, start month, last month
//   "BRCH"  the branch point (state/branch_point.h)
//   "CLCK"  month, now          "FLAG"  the six month flags
//   "CALN"  surveys done, vector-control period, next round
//   "RAND"  the stream's state  "SUMS"  infectivity, birth rate, inoculation rate
//   "POOL"  the worm and larval immunity pools
//   "POPL"  the population store (state/population_state.h)
//   "TABL"  the survey tables
//   "PROG"  the seed, where the programme stands, its antigen rows so far
//   "OUTP"  the crude output file's header and records so far; the detailed
//           output file's header and rows so far, and whether it is closed
#include <span>
#include <string>
#include <vector>

#include "model/model.h"
#include "state/branch_point.h"
#include "state/population_state.h"
#include "state/state_file.h"

namespace kes {

// The payload of the state of `model` at the end of the month its clock
// shows. Its outputs must have kept their copies (OutputFile::keep_copy).
std::vector<unsigned char> encode_state(const Model& model, const BranchPoint& point,
                                        const std::string& control_file);

// A state as read, not yet put into a model.
struct SavedState {
    std::string control_file;  // of the run that saved it
    int start_month = 0;
    int n_months = 0;
    BranchPoint point;
    Clock clock;
    MonthFlags flags;
    Calendar calendar;
    Random random;
    float infectivity = 0.0f, birth_rate = 0.0f, inoculation_rate = 0.0f;
    bool inherit_worm_immunity = false, inherit_larval_immunity = false;
    ImmunityPool worm_immunity_pool, larval_immunity_pool;
    Population population;  // in the record layout of the run it is read for
    SurveyTables tables;
    int seed = 0;
    ProgrammeState programme;  // when point.programme_used
    std::string row_lead;      // the first field of its side files' rows, with the comma
    std::string antigen_rows;
    std::string crude_header, crude_records;
    std::string detail_header, detail_rows;
    bool detail_closed = false;
};

// Reads every section, the population into the record layout of `model`
// (whose input is read). Throws StateDamage for anything that a state
// written by encode_state cannot hold.
SavedState decode_state(std::span<const unsigned char> payload, const Model& model);

// Puts the state into `model`, whose input is read and set up by
// prepare_model: the output files continued from what they held (the
// programme's side files with this run's scenario name). A programme not
// used before the branch point keeps the state set-up gave it. Throws
// StateDamage when the state does not fit the model (the caller has compared
// their branch points, so that this means a state at odds with itself).
void restore_state(Model& model, SavedState&& state);

}  // namespace kes
