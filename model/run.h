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

// A whole run of the named scenario: input, crude output file, seed, set-up,
// the months, the end. Throws Fatal on any failure; the caller reports it.
void run_simulation(Model& model, const std::string& run_name);

// The monthly loop, month 0 to n_months, in the fixed order of work.
void run_months(Model& model);

// Closes the crude output file, then the detailed output file if still open.
void end_run(Model& model);

// The program: run name from the first argument ("test" without one); prints
// any failure and returns the exit status (0 after a complete run). A failed
// run leaves no output file behind that could pass for a complete one.
int start_run(int argc, char** argv);

}  // namespace kes
