#pragma once
// kesmodel --continue DIR: an ensemble that was stopped part-way (killed,
// the machine down, a draw failed) goes on. The folder's marker, seeds.csv
// and the copies of the inputs say what the ensemble is; the draws whose
// crude output file is whole (it takes its name only after the draw's other
// files, so with them complete) and of the scenario's layout are kept, the
// others are run, from the copies, with their seeds from seeds.csv (their
// parameter sets and any future seeds from parameter_sets.csv); then the
// tables are written, as kesmodel --draws would have written them. The
// folder is held alone meanwhile; one that has no marker is refused.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "ensemble/ensemble.h"
#include "ensemble/plan.h"

namespace kes {

// The ensemble of the folder `dir` as its marker, seeds.csv and copies say
// (its tables as the marker names them, in `tables`). Throws Fatal naming
// the file when they do not agree, or cannot be read.
EnsemblePlan plan_of_folder(const std::filesystem::path& dir);

// Whether draw i of scenario s is finished: its crude output file a regular
// file, whole and sound, of the scenario's layout.
bool draw_finished(const EnsemblePlan& plan, std::size_t s, std::size_t i);

// The draws of the plan that are not finished, as tasks of run_draws
// (scenario s, draw i: task s * R + i), in order.
std::vector<std::size_t> unfinished_draws(const EnsemblePlan& plan);

// The whole of --continue (options.continue_dir). With runs given
// (options.runs), the ensemble they make must be the folder's: the same
// scenarios, draws, seeds and input. Returns the exit status; throws Fatal
// for anything that stops it before its first draw.
int continue_ensemble(const EnsembleOptions& options, std::FILE* messages, std::FILE* progress);

}  // namespace kes
