#pragma once
// An ensemble: R draws of each of one or more scenarios, on worker threads in
// one process, or prepared as a list of self-contained tasks for GNU parallel
// or a cluster's job array.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ensemble/parameter_sets.h"
#include "ensemble/plan.h"
#include "tables/table_choice.h"

namespace kes {

struct EnsembleOptions {
    std::vector<std::string> runs;  // the scenarios, as run names (like kesmodel's argument)
    std::size_t draws = 0;          // R; 0 takes every seed of the seeds file
    std::int64_t base_seed = 1;     // S of the seed function
    bool base_seed_given = false;   // --seed S was given
    std::string seeds_file;         // the seeds, one a line, instead of S
    unsigned jobs = 0;              // worker threads; 0: one per core
    std::string out;                // the folder; empty: <first run>.ensemble
    bool force = false;             // replace the ensemble already in the folder
    bool quiet = false;             // no progress on standard error
    bool progress = false;          // progress on standard error even when it is no terminal
    bool task_list = false;         // prepare the folder and write tasks.txt, run nothing
    // With task_list: draws a line; 0: about a minute's worth (one draw
    // timed); 1: one draw a line (the --draw-of lines).
    std::size_t draws_per_task = 0;
    TableChoice tables;         // the tables written when the draws are done
    bool tables_given = false;  // --tables given (else --continue writes the folder's)
    std::string continue_dir;   // --continue DIR: the ensemble there goes on
    std::string program;        // absolute path of kesmodel, for the task list
    int branch_at = -1;  // --branch-at as 12 * year + month - 1; -1: every run from its start
    std::vector<Override> overrides;  // --set, applied to every scenario's files
    // The parameter and drug files every scenario reads in place of those its
    // run-control file names (a folder's copies of them); empty: as named.
    NamedFileCopies named_copies;
    std::string sweep_file;         // --sweep FILE.csv: a scenario per row, of each run
    std::vector<std::string> grid;  // --grid NAME=V1,V2,...: a scenario per combination
    // The draws' parameter sets (ensemble/parameter_sets.h): from a file, or
    // `sample` sets from the priors of `prior_file`.
    std::string parameter_sets_file;
    std::size_t sample = 0;
    std::string prior_file;
    // Or the sets themselves, with their seeds, as a caller made them (the
    // particles of a calibration, calibration/projection.h), named in
    // messages by `given_sets_origin`.
    ParameterSets given_sets;
    std::string given_sets_origin;
};

// The folder an ensemble goes to: `out`, or the first run's base name +
// ".ensemble".
std::string ensemble_folder(const EnsembleOptions& options);

// The whole ensemble: checks every scenario's input, prepares the folder,
// then runs every draw and writes the tables (or, with task_list, writes
// tasks.txt). Failed draws are named with their seeds on `messages`; the
// other draws finish, and the result is 1 with no tables written. Progress
// goes to `progress`. Returns the exit status; throws Fatal for anything that
// stops the ensemble before its first draw.
int run_ensemble(const EnsembleOptions& options, std::FILE* messages, std::FILE* progress);

// Its steps. The plan: the scenarios' names and input files (each read and
// checked once, so that a mistake stops the ensemble before anything is
// written), the folder and the seeds. The scenarios are the runs given or,
// with a sweep or a grid (ensemble/scenarios.h), each of its scenarios made
// from each run (named as the sweep names it, with the run's name in front
// when there are several runs). With a branch point, the scenarios
// must have the same settings up to it (the first difference is named).
EnsemblePlan plan_ensemble(const EnsembleOptions& options);
// After prepare_folder (ensemble/folder.h): the draws and the tables, or the
// task list.
// With `todo`, only those draws are run (tasks of run_draws), the others
// being there already.
int run_prepared(const EnsemblePlan& plan, const EnsembleOptions& options, std::FILE* messages,
                 std::FILE* progress, const std::vector<std::size_t>* todo = nullptr);

}  // namespace kes
