#pragma once
// kesmodel's entry for an ensemble (--draws R or --seeds FILE).
#include <string>

#include "model/model_options.h"

namespace kes {

struct EnsembleOptions;

// This program's own file, by an absolute path, for a task list; throws
// Fatal when the system does not tell it.
std::string this_program();

// The ensemble's options as the command line gives them. Throws Fatal when
// the task list cannot name this program.
EnsembleOptions ensemble_options(const ModelOptions& options);

// Runs the ensemble that the command line asks for. Failures are printed on
// standard output, progress on standard error; returns the exit status.
int run_ensemble_command(const ModelOptions& options);

}  // namespace kes
