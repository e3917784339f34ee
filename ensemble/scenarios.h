#pragma once
// The scenarios of an ensemble made from runs by overrides: a sweep
// (--sweep FILE.csv, one row a scenario) or a grid (--grid NAME=V1,V2,...,
// repeated: every combination), each scenario the base run with the row's
// values set by name (input/overrides.h). Draw i of every scenario has the
// same seed, as for scenarios given as runs: common random numbers.
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/plan.h"
#include "input/overrides.h"

namespace kes {

// A scenario to be: its name and the values set in it.
struct ScenarioSpec {
    std::string name;
    std::string run;  // the run it is made from (a sweep's `run` column); empty: every run given
    std::vector<Override> overrides;
};

// The rows of a sweep file: the `scenario` column names them (else each is
// named by its values, as a grid's are).
std::vector<ScenarioSpec> sweep_scenarios(const std::string& path);

// The product of the grid's axes, each "NAME=V1,V2,...", the first axis
// slowest; each scenario is named by its values,
// "round_coverage=0.65+n_rounds=5".
std::vector<ScenarioSpec> grid_scenarios(const std::vector<std::string>& axes);

// A scenario's name made of its overrides: "NAME=VALUE" joined by '+'.
std::string scenario_name_of(const std::vector<Override>& overrides);

// Whether any scenario sets values by name: then the folder has scenarios.csv.
bool has_overrides(const EnsemblePlan& plan);

// DIR/scenarios.csv: `scenario,run` and a column per name set in any
// scenario (--set included), in the order first set; a row per scenario, an
// empty cell where it sets nothing. Read as a sweep it makes the same
// scenarios of the same run.
void write_scenarios_csv(const EnsemblePlan& plan);

}  // namespace kes
