#pragma once
// A run-control file with other rounds and vector-control periods: the
// blocks of their lines, found where the reader found their values
// (input/input_layout.h), written anew. A site's rounds differ in number
// from site to site and from scenario to scenario, which a value set by
// name cannot change (the count decides which lines follow); so a site's
// runs are its base run with these blocks rewritten, and read again by the
// ordinary readers, which check them as any file.
#include <string>
#include <vector>

#include "input/input_fields.h"
#include "input/overrides.h"

namespace kes {

// Which of the two blocks a field belongs to, if any.
enum class ScheduleField { none, rounds, vector_control };
ScheduleField schedule_field(Field field);

// A listed round: its month (12 * year + month - 1), coverage as written and
// drug (from 1), not selective.
struct ScheduleRound {
    int month = 0;
    std::string coverage;
    int drug = 1;
};

// A vector-control period, from its first to its last month (both
// included, 12 * year + month - 1), with its percentage as written.
struct VectorControlPeriod {
    int first = 0;
    int last = 0;
    std::string percentage;
};

// The run-control file of `texts` (its first file) with its rounds replaced
// by `rounds`, one listed line each (the compliance mode kept), and, when
// `periods` is given, its vector-control periods by those. The lines
// between the number of rounds (of periods) and the last round (period),
// comments included, make way for the new ones.
std::string with_schedule(const InputTexts& texts, const std::vector<ScheduleRound>& rounds,
                          const std::vector<VectorControlPeriod>* periods);

// The vector-control periods of the run-control file as `texts` hold them.
std::vector<VectorControlPeriod> vector_control_periods(const InputTexts& texts,
                                                        const RunControl& run);

}  // namespace kes
