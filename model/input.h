#pragma once
// Reading the three input files of a run.
#include <string>

#include "model/model.h"

namespace kes {

// Reads the run-control file at `path`, the parameter file and the drug file
// that it names, into model.run, model.params and model.drugs, with every
// derived value. Throws Fatal with a message naming the file and line on any
// error; on return all input is in place and consistent.
void read_input(Model& model, const std::string& path);

}  // namespace kes
