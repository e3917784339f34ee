#pragma once
// run.csv: the whole content of one crude output file as a long table,
//   scenario,year,sex,age_start,age_end,measure,value
#include <string>

namespace kes {

// The scenario named by a crude output file: the last path component of its
// name without the extension ("runs/mda.kof" and "runs/mda" give "mda").
std::string scenario_of(const std::string& name);

// Reads the crude output file `kof_path` whole and writes its long table to
// `csv_path`, under `scenario`. Throws Fatal naming the file when it cannot
// be read, is damaged or ends early; no table is left then.
void write_run_table(const std::string& kof_path, const std::string& csv_path,
                     const std::string& scenario);

}  // namespace kes
