#pragma once
// What every crude output file written by a complete run satisfies, checked
// field by field before a table is made from it, so that a file cut short, a
// flipped bit or a file of another kind is refused as damaged rather than
// turned into a table that looks right.
//
// Header: 0 to 1000 age classes and 1 to 1000 mf-count classes; age-class
// bounds ascending from 1 year on, below the end mark 2147483647; weights 0 to 10^9; mf-count class
// bounds ascending from 0 or 1 on, then the end mark 2147483647 (the limits of
// the run-control file's fields).
// Every record: the survey times ascend from record to record within the
// years 0 to 9999, and the blood volume is the same finite value above 0 in
// each. In every cell of
// every sex: no count is negative and none exceeds the examined persons;
// persons with a disease and mf are among both the diseased and the
// mf-positive; the mf-count classes of a cell hold its examined persons, the
// mf-negative ones in the first class; each count of the both-sexes block is
// the men's plus the women's, and each all-ages cell the sum of its age
// classes. The worm and mf means are finite, not negative, 0 where their
// counts are 0 and above 0 where they are not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/kof_format.h"

namespace kes {

// The limits of the run-control file's fields that a crude output file
// carries (a test holds them equal to the input field table).
constexpr std::int32_t kMaxCrudeAgeClasses = 1000;
constexpr std::int32_t kMaxCrudeMfClasses = 1000;
constexpr std::int32_t kMaxCrudeAgeBound = kClassSentinel - 1;  // years, below the end mark
constexpr std::int32_t kMaxCrudeWeight = 1000000000;
constexpr std::int32_t kMaxCrudeYear = 9999;

enum class CrudeCheck {
    whole_file,         // a sound header and every record complete and sound
    incomplete_header,  // the file ends inside its header
    damaged_header,     // a header no run writes
    unfinished_run,     // the first field holds the mark of an unfinished run
    incomplete_record,  // the last record ends before its full size
    damaged_record,     // a record no run writes
};

struct CrudeCheckResult {
    CrudeCheck status = CrudeCheck::whole_file;
    // What is wrong and where, worded to follow "file <name> ", e.g.
    // "is damaged in survey record 2 (time 2001.42): men, age class 1: 5
    // mf-positive of 3 examined". Empty for a whole file.
    std::string problem;
    int records = 0;  // the complete, sound records before the first fault
};

// Reads the file from its current position to its end and checks it.
CrudeCheckResult check_crude_file(std::FILE* file);

// What is wrong with a header, worded to follow "its header is damaged: ";
// empty when a run could have written it.
std::string header_problem(const CrudeHeader& header);

// What is wrong within one record of a file with `header`; empty when a run
// could have written it.
std::string record_problem(const CrudeHeader& header, const SurveyRecord& record);

// The Python module python/kestoran/kof_limits.py, which holds these limits
// for the package's reader of crude output files (a test keeps the file
// equal to this text).
std::string crude_limits_python();

}  // namespace kes
