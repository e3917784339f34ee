#pragma once
// kesmodel --batch-of DIR --tasks FIRST-LAST: a line of a task list that
// runs a batch of the ensemble's draws (--draws-per-task K of kesmodel
// --task-list), in one process on worker threads: by default as many as the
// cores the cluster's scheduler gave the task (SLURM_CPUS_PER_TASK), else
// one, as GNU parallel runs a task per core. Tasks are numbered from 1 as
// the lines of a list of one draw a line: task s * R + i + 1 is draw i of
// scenario s (with --branch-at, task i + 1 is draw i of every scenario).
// The batch holds the folder's lock shared with the other tasks, runs from
// the folder's copies of the input (ensemble/continue_ensemble.h) and
// leaves the draws of the batch that are finished as they are, so that a
// task run again (a requeued job) runs only what is missing.
#include <cstddef>
#include <string>

#include "model/model_options.h"

namespace kes {

// Reads "FIRST-LAST" (whole numbers from 1, FIRST <= LAST); "" or the reason
// it is not such a range.
std::string parse_task_range(const std::string& text, std::size_t& first, std::size_t& last);

// The worker threads of a batch: `jobs` when given, else SLURM_CPUS_PER_TASK
// when the environment has it (a whole number from 1), else 1.
unsigned batch_workers(unsigned jobs);

// Failures are printed on standard output; returns the exit status.
int run_task_batch(const ModelOptions& options);

}  // namespace kes
