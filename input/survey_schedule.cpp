/*
 * Takes the survey list once, in its order, alongside the months 0 to n_months, so an entry below
 * one already passed gives no record of its own.
 */
#include "input/survey_schedule.h"

#include <cstddef>

namespace kes {

std::vector<int> survey_record_months(const RunControl& run) {
    std::vector<int> months;
    std::size_t done = 0;
    const auto n = static_cast<std::size_t>(run.n_surveys);
    for (int month = 0; month <= run.n_months && done < n; ++month) {
        bool record = false;
        for (; done < n && run.survey_month[done] <= month; ++done)
            record = record || run.survey_month[done] == month;
        if (record) months.push_back(month);
    }
    return months;
}

}  // namespace kes
