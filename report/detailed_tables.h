#pragma once
// The detailed tables: per survey record a block of twelve tables by sex and
// age class, closed by a line of dashes.
#include <cstdio>

#include "format/kof_format.h"
#include "report/report_input.h"

namespace kes {

void write_detailed_block(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                          const SurveyValues& values);

}  // namespace kes
