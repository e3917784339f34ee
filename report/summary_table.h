#pragma once
// The summary table: one row per survey, all values of the all-ages cell.
#include <cstdio>

#include "format/kof_format.h"
#include "report/report_input.h"

namespace kes {

// Three header lines and an empty line.
void write_summary_header(std::FILE* out);
void write_summary_row(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                       const SurveyValues& values);

}  // namespace kes
