#pragma once
// The ensemble folder and its rules:
// - a folder that does not exist is made, an empty one is used;
// - a folder that holds anything is refused, unless --force is given and it
//   is an ensemble folder (it has seeds.csv or version.txt): then everything
//   an ensemble puts there is removed first (the tables, seeds.csv,
//   version.txt, tasks.txt, and in each scenario folder the draws' outputs,
//   draw_<i>.<extension>, and the copies of the inputs), and nothing else;
// - it receives version.txt, seeds.csv and, per scenario, input/ with a copy
//   of the three input files as they were read.
#include "ensemble/plan.h"

namespace kes {

// Throws Fatal naming the folder when it may not be used.
void prepare_folder(const EnsemblePlan& plan, bool force);

}  // namespace kes
