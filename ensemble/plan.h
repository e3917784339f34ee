#pragma once
// What an ensemble is made of, decided before its first draw: the folder, the
// scenarios with the input files they read, and the seeds.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/overrides.h"
#include "tables/ensemble_tables.h"
#include "tables/table_choice.h"

namespace kes {

struct ScenarioPlan {
    std::string name;          // the scenario: its folder in the ensemble, its rows' name
    std::string run;           // the run name as given
    std::string control_file;  // the run-control file, as the task list names it
    // The values set by name that its files were read with (--set), which
    // its task lines carry.
    std::vector<Override> overrides;
    // The run-control, parameter and drug files as the plan read them: where
    // they were found and their bytes, which the folder's input/ receives.
    std::vector<InputBytes> inputs;
    // The input parsed from those bytes. Every draw starts from a copy of it
    // and reads no file, so that a file changed while the ensemble runs
    // changes no draw, and the copies in input/ are what every draw ran from.
    RunInput input;
    // Those bytes with where each value stands: the draws' parameter sets
    // are applied to them.
    InputTexts texts;
};

// The parameter sets of the draws (ensemble/parameter_sets.h): set i, the
// values set by name in draw i of every scenario.
struct DrawSets {
    std::vector<std::string> names;
    std::vector<std::vector<Override>> sets;
    bool empty() const { return sets.empty(); }
};

struct EnsemblePlan {
    std::filesystem::path dir;
    std::vector<ScenarioPlan> scenarios;
    std::vector<std::int32_t> seeds;  // seed of draw i, the same in every scenario
    std::string seeds_file;           // the --seeds file they came from, which nothing replaces
    // The branch point (--branch-at) as 12 * year + month - 1, or -1: each
    // draw is simulated once to the end of that month, with the first
    // scenario, and the other scenarios go on from its state.
    int branch_at = -1;
    // Empty, or the seed that draw i's stream starts afresh from at the end
    // of `future_month` (Model::future), the same in every scenario: draws
    // that share a history (a projection's draws of one particle) each have
    // a future of their own, and the scenarios of a draw share theirs.
    std::vector<std::int32_t> future_seeds;
    int future_month = -1;
    DrawSets parameter_sets;  // none, or one per draw
    // The tables written when the draws are done, which the folder's marker
    // records for kesreport --ensemble and kesmodel --continue.
    TableChoice tables;

    std::size_t draws() const { return seeds.size(); }
    std::size_t total() const { return seeds.size() * scenarios.size(); }
    // DIR/<scenario>/draw_<i>, the outputs' name without extension.
    std::string draw_base(std::size_t scenario, std::size_t draw) const;
    EnsembleList list() const;
};

}  // namespace kes
