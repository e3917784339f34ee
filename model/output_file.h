#pragma once
// Output files of a run: created by name, written whole or not at all, and a
// failure reported with the file's name.
#include <cstddef>
#include <string>

#include "model/model.h"

namespace kes {

// Creates (or truncates) `name` for writing; binary or text mode.
// Throws Fatal naming the file when it cannot be created.
void create_output(OutputFile& out, const std::string& name, bool binary);

// Writes all `size` bytes; throws Fatal naming the file on any failure.
void write_output(OutputFile& out, const void* data, std::size_t size);
void write_output(OutputFile& out, const std::string& text);

// Flushes and closes; throws Fatal naming the file when the data did not all
// reach it. Does nothing for a file that is not open.
void close_output(OutputFile& out);

}  // namespace kes
