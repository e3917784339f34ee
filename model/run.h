#pragma once
#include <string>

#include "model/model.h"

namespace kes {

struct RunNames {
    std::string base_name;     // output files: base_name + ".kof", ".dko"
    std::string control_file;  // the run-control file to read
};

// The run name as given, its base name (up to the first '.' of its last path
// component) and the run-control file (the name itself when that component
// holds a '.', else the name + ".kif").
RunNames run_names(const std::string& run_name);

// Seed from "kes_seed.dat" in the working directory: its first integer, or 0
// (clock seeding) when the file is missing or does not begin with one.
int read_seed_file();

// One run as a caller asks for it: which run-control file, where the outputs
// go and the seed, already decided (from the command line, the seed file or
// an ensemble's list of seeds).
struct RunRequest {
    std::string control_file;  // the run-control file to read
    std::string base_name;     // output files: base_name + ".kof", ".dko"
    int seed = 0;              // the seed of the random stream; 0 seeds it from the clock
};

// A whole run: input, crude output file, seed, set-up, the months, the end.
// Throws Fatal on any failure; the caller reports it and removes the outputs
// (remove_failed_outputs). Reads nothing from the working directory but the
// files the request and the input name.
void run_simulation(Model& model, const RunRequest& request);

// The same for the named scenario, seeded from the seed file.
void run_simulation(Model& model, const std::string& run_name);

// After a failed run: closes what is open and removes the run's temporary
// output files, so nothing incomplete is left that could pass for a result
// (an earlier run's files of the same names stay as they were).
void remove_failed_outputs(Model& model);

// The monthly loop, month 0 to n_months, in the fixed order of work.
void run_months(Model& model);

// Completes the output files and gives them their names (finish_outputs).
void end_run(Model& model);

// The program: run name from the first argument ("test" without one); prints
// any failure and returns the exit status (0 after a complete run). A failed
// or interrupted run (SIGINT, SIGTERM, SIGHUP) leaves no output file behind
// that could pass for a complete one.
int start_run(int argc, char** argv);

}  // namespace kes
