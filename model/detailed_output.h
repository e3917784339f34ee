#pragma once
#include "model/model.h"

namespace kes {

// The history layout of this run's person records (which arrays exist).
HistoryLayout history_layout(const Model& model);

// Creates base_name + ".dko" and writes its header line, when detailed output
// is on; does nothing otherwise.
void open_detail_file(Model& model);

// One row: the person's sex and, per column group in use, its value at every
// survey (-1 where the person was not counted).
void write_detail_row(Model& model, const Person& person);

// Closes the file after the last survey's rows (no-op when it is not open).
void close_detail_file(Model& model);

}  // namespace kes
