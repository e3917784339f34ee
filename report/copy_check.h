#pragma once
// A crude output file held against the run-control file beside it. The
// file's layout cannot say how many records a complete run writes: a file
// cut on the border of a record (a copy that was interrupted) reads as a run
// with fewer surveys. Where FILE.kif is found beside FILE.kof and reads
// without error, its survey list says which records its run writes
// (input/survey_schedule.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kes {

struct BesideCheck {
    std::string control_file;        // FILE.kif; empty when none was found or read
    std::vector<std::int32_t> due;   // the times of the records its run writes
    std::vector<std::int32_t> held;  // the times of the records the file holds
};

// The run-control file `base_name`.kif beside the crude output file (read
// quietly, with the files it names) and the record times of the crude file,
// which is whole (check_crude_file).
BesideCheck check_beside(const std::string& crude_file, const std::string& base_name);

// "" or the warning that the file holds only the first of its run-control
// file's records, for standard error: it may have been cut short.
std::string cut_short_warning(const std::string& crude_file, const BesideCheck& beside,
                              const std::string& run_name);

// kesreport --check FILE: the file whole, and its records those of its
// run-control file when one is beside it. Prints what it found on `out` and
// returns 0; throws Fatal with the fault otherwise. Writes no file.
int check_report(const std::string& name, std::FILE* out);

}  // namespace kes
