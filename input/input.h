#pragma once
// Reading the three input files of a run.
#include <string>
#include <vector>

#include "input/input_check.h"
#include "input/input_layout.h"
#include "input/run_input.h"

namespace kes {

// Reads the run-control file at `path`, the parameter file and the drug file
// that it names, into input.run, input.params and input.drugs, with every
// derived value. A file named in the run-control file is looked for in the
// working directory, then next to the run-control file. Throws Fatal with a
// message naming the file and line on the first error; on return all input
// is in place and consistent. Warnings go to standard error.
void read_input(RunInput& input, const std::string& path);

// The same, reporting to `check`: with a check that records every error, all
// three files are read as far as they can be, and `input` holds no usable
// input when check.errors() > 0.
void read_input(RunInput& input, const std::string& path, InputCheck& check);

// An input file as read_input read it: the name it was opened under and its
// bytes, exactly those that were parsed.
struct InputBytes {
    std::string path;
    std::string bytes;
};

// Where the parameter and drug files are read from in place of the names
// the run-control file gives (which the input keeps): the copies an
// ensemble's folder holds of them, which the draws of its task list run from.
// Empty: where the run-control file names them.
struct NamedFileCopies {
    std::string parameter_file;
    std::string drug_file;
};

// The same, keeping in `files` each file that was opened, in the order the
// run-control file, the parameter file, the drug file.
void read_input(RunInput& input, const std::string& path, InputCheck& check,
                std::vector<InputBytes>& files, const NamedFileCopies& copies = {});

// Where read_input takes the files from, and what it records besides.
struct InputSource {
    // Texts to read in place of the files of the same names (the name a file
    // is opened under: the run-control file's path, a named file as given or
    // next to the run-control file); the others are read from the disk.
    const std::vector<InputBytes>* texts = nullptr;
    // When set: receives the layout of each file read (input/input_layout.h),
    // in the order of `files`.
    std::vector<FileLayout>* layouts = nullptr;
    // The copies to read in place of the files the run-control file names.
    NamedFileCopies copies;
};

void read_input(RunInput& input, const std::string& path, InputCheck& check,
                std::vector<InputBytes>& files, const InputSource& source);

}  // namespace kes
