#pragma once
// What shapes a run up to the end of a month: the settings of its input that
// it has used by then, and the events of its calendar month by month, in the
// words of the input files. A run that goes on from a state saved at that
// month must agree with the run that saved it in all of this; after it,
// anything may differ (rounds, vector control, surveys, the end year, even
// the drugs of later rounds). Two runs agree before a month exactly when an
// unbroken run of either gives the same state at its end, so that a resumed
// run's outputs are those of an unbroken one.
#include <string>
#include <vector>

#include "model/model.h"
#include "state/state_file.h"

namespace kes {

struct BranchSetting {
    int month = -1;     // an event of the calendar: its month since the start; -1 for a setting
    std::string what;   // "the mf survival (parameter file)", or the event's month "2000/10"
    std::string value;  // as the input gives it: "0.9"; for an event, what happens
};

struct BranchPoint {
    int month = 0;  // the branch point: the end of this month's work, since the start
    std::vector<BranchSetting> settings;  // in the order in which they are compared
    Calendar calendar;                    // the calendar's positions at the end of the month
    // The programme's settings have acted or observed by then (a round, a
    // survey or a programme survey of its own was held): its state is the
    // run's own from then on.
    bool programme_used = false;
};

// From the input as read (before set-up prepares its distributions), for a
// branch point within the run (0 <= month <= n_months).
BranchPoint branch_point(const Model& model, int month);

// "" when the two agree, or the first difference, in words, naming the two
// runs: "the mf survival (parameter file) is 0.91 in this run, and 0.9 in the
// run that saved the state".
std::string first_difference(const BranchPoint& saved, const BranchPoint& here,
                             const std::string& here_name = "this run",
                             const std::string& there_name = "the run that saved the state");

void write_branch_point(StateWriter& w, const BranchPoint& point);
BranchPoint read_branch_point(StateReader& r);

}  // namespace kes
