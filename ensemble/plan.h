#pragma once
// What an ensemble is made of, decided before its first draw: the folder, the
// scenarios with the input files they read, and the seeds.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/ensemble_tables.h"

namespace kes {

struct ScenarioPlan {
    std::string name;          // the scenario: its folder in the ensemble, its rows' name
    std::string run;           // the run name as given
    std::string control_file;  // the run-control file a draw reads
    // The run-control, parameter and drug files as they were found.
    std::vector<std::filesystem::path> inputs;
};

struct EnsemblePlan {
    std::filesystem::path dir;
    std::vector<ScenarioPlan> scenarios;
    std::vector<std::int32_t> seeds;  // seed of draw i, the same in every scenario
    // The branch point (--branch-at) as 12 * year + month - 1, or -1: each
    // draw is simulated once to the end of that month, with the first
    // scenario, and the other scenarios go on from its state.
    int branch_at = -1;

    std::size_t draws() const { return seeds.size(); }
    std::size_t total() const { return seeds.size() * scenarios.size(); }
    // DIR/<scenario>/draw_<i>, the outputs' name without extension.
    std::string draw_base(std::size_t scenario, std::size_t draw) const;
    EnsembleList list() const;
};

}  // namespace kes
