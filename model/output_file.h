#pragma once
// Output files of a run: written under a temporary name, given their own
// names together when the run is complete, and a failure reported with the
// file's name. A run that fails or is stopped leaves none of them behind, and
// an earlier run's files stay untouched until the new ones are complete.
#include <cstddef>
#include <string>

#include "model/model.h"

namespace kes {

// Opens a temporary file for `name` (an existing file of that name is left
// alone for now); binary or text mode, which are the same here.
// Throws Fatal naming the file when it cannot be created.
void create_output(OutputFile& out, const std::string& name, bool binary);

// Writes all `size` bytes; throws Fatal naming the file on any failure.
void write_output(OutputFile& out, const void* data, std::size_t size);
void write_output(OutputFile& out, const std::string& text);

// Flushes and closes; throws Fatal naming the file when the data did not all
// reach it. The file keeps its temporary name. Does nothing for a file that
// is not open.
void close_output(OutputFile& out);

// The end of a complete run: writes the crude output file's number of age
// classes in place of its unfinished mark, closes every output file and gives
// them their names, the crude output file last, so that a crude output file
// under its own name always comes from a finished run. Throws Fatal naming
// the file when one cannot be completed.
void finish_outputs(Model& model);

// Before set-up: the run creates and writes none of its files (each file's
// `unwritten`).
void write_no_files(Model& model);

// After a failed run: closes what is open and removes the temporary files.
void discard_outputs(Model& model);

}  // namespace kes
