#pragma once
// The future scenarios of a sites run: what each site's programme does from
// a date on, as a CSV file (one row a scenario; input/override_table.h):
//
//   scenario,from,mda,coverage,drug,interval,vector_control
//   continue,2021,,,,,
//   ida,2021,,,IDA,,
//   stop,2021,stop,,,,
//   vc,2021,,,,,50
//
// Its own columns (the others name fields, set by name in the scenario's
// runs; the rounds' and vector control's own values cannot be among them):
//   scenario        its name: the folder and the rows of its draws
//   from            YEAR[/MONTH] (January when left out): the rounds of a
//                   site's history from this month on make way for the
//                   scenario's
//   until           YEAR[/MONTH]: the last month of the scenario's rounds and
//                   vector control; empty: to the end of the run
//   mda             continue (the default) or stop (no round from `from` on)
//   coverage, drug  of the rounds from `from` on; empty: those of the site's
//                   last round before it (a site without one has no round
//                   unless a coverage is given; its drug is then the first)
//   interval        months between the rounds (12)
//   vector_control  a percentage (0 to 100): vector control from `from` on,
//                   the base run's periods cut at `from`; empty: the base
//                   run's periods as they are
// The scenario's rounds continue the site's last round before `from`: at
// that round's month plus whole intervals, from the first that is not
// before `from` (without such a round, at `from` itself), to `until`.
#include <string>
#include <vector>

#include "input/overrides.h"

namespace kes {

struct FutureScenario {
    std::string name;
    int line = 0;
    int from = 0;    // 12 * year + month - 1
    int until = -1;  // the same; -1: to the end of the run
    bool stop = false;
    std::string coverage;        // as written; empty: the last round's
    std::string drug;            // as written (a number or a name); empty: the last round's
    int interval = 12;           // months
    std::string vector_control;  // a percentage as written; empty: none added
    std::vector<Override> overrides;
};

struct FutureScenarios {
    std::string path;
    std::string bytes;  // the file as read
    std::vector<FutureScenario> scenarios;
};

// The name the site's run of its history takes; no scenario may take it.
inline constexpr const char* kHistoryRun = "history";

// Reads and checks the file: names that can name a folder, once each; dates,
// coverages, intervals and percentages of their forms and domains; no field
// of the rounds or vector control set by name. Throws Fatal naming the file,
// line and column.
FutureScenarios read_future_scenarios(const std::string& path);

}  // namespace kes
