#pragma once
// The entries of a sites run (failures printed on standard output, progress
// on standard error; exit status 0 or 1):
//
//   kesmodel --sites TABLE.csv --scenarios FILE.csv --prior FILE --draws R
//            [--particles N] [--target-ess E] [--budget M] [--seed S]
//            [--jobs N] [--out DIR] [--force] [--task-list]
//
// checks everything, prepares the folder (sites/sites_folder.h) and runs
// every site in turn, each on every core, then gathers the tables; with
// --task-list it writes DIR/tasks.txt, a line per site, and runs nothing:
//
//   kesmodel --site-of DIR [--jobs N] -- IU_ID
//
// runs one site of the folder (on SLURM_CPUS_PER_TASK workers under Slurm,
// unless --jobs says), and
//
//   kesreport --sites DIR
//
// gathers the tables once the sites have run.
#include <filesystem>

#include "model/model_options.h"

namespace kes {

int run_sites_command(const ModelOptions& options);
int run_site_task(const ModelOptions& options);
int run_gather_command(const std::filesystem::path& dir);

}  // namespace kes
