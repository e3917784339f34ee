#pragma once
// The report program's sequence: file names and prompts, the crude output file
// read from start to end, one table row or block per survey record.
#include <cstdio>
#include <string>
#include <vector>

namespace kes {

enum class ReportEnd {
    whole_file,         // every record was complete
    incomplete_header,  // the file ends inside its header
    damaged_header,     // the header claims class counts no file can hold
    unfinished_run,     // the file was left by a run that did not finish
    incomplete_record,  // the last record ends before its full size
};

// Reads the crude output file from its start and writes the summary table
// (choice 0) or the detailed tables (any other choice) to `table`. Every
// complete record is written; reading stops at the end of the file or at the
// first damage, which the result tells (the caller then keeps no table).
ReportEnd write_tables(std::FILE* crude, std::FILE* table, int table_choice);

// The whole program after its options: `args` are [file [choice]]; missing
// ones are asked for on `out` and read as lines from `in` (when `in` is not a
// terminal and at its end, the failure's message ends with `usage`, the
// program's one-line usage, instead).
// Returns the exit status after a whole file; every failure throws Fatal with
// the message for the user. The table file is written under a temporary name
// and takes its own only when the whole crude output file has been read:
// after a failure an earlier table of that name is untouched.
int run_report(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
               const std::string& usage);

}  // namespace kes
