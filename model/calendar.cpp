#include "model/calendar.h"

namespace kes {

void set_month_flags(Model& model) {
    const RunControl& run = model.run;
    MonthFlags& f = model.flags;
    Calendar& cal = model.calendar;
    const int month = model.clock.month;

    f.examine_now = 0;
    f.write_survey_record = 0;
    f.first_survey = 0;
    f.last_survey = 0;

    // Every entry whose month has come is counted; only entries of this very
    // month hold a survey. Two entries of one month are both counted.
    for (int i = cal.surveys_done; i < run.n_surveys; ++i) {
        if (run.survey_month[static_cast<std::size_t>(i)] > month) break;
        ++cal.surveys_done;
        if (run.survey_month[static_cast<std::size_t>(i)] == month) {
            f.examine_now = 1;
            f.write_survey_record = 1;
            if (cal.surveys_done == run.n_surveys) f.last_survey = 1;
            if (cal.surveys_done == 1) f.first_survey = 1;
        }
    }

    // The period index moves on only in the month in which the next period starts.
    f.vector_control_now = 0;
    if (run.n_vc_periods > 0 && cal.vc_index < run.n_vc_periods) {
        if (cal.vc_index < run.n_vc_periods - 1 &&
            run.vc_start[static_cast<std::size_t>(cal.vc_index + 1)] == month)
            ++cal.vc_index;
        const auto v = static_cast<std::size_t>(cal.vc_index);
        if (run.vc_start[v] <= month && month <= run.vc_end[v]) f.vector_control_now = 1;
    }

    f.treat_now = 0;
    if (run.n_rounds > 0 && cal.round_index < run.n_rounds &&
        run.round_month[static_cast<std::size_t>(cal.round_index)] == month)
        f.treat_now = 1;

    if (month == run.n_months) f.examine_now = 1;
}

bool examines_in(const Model& model, int month) {
    const RunControl& run = model.run;
    if (month == run.n_months) return true;
    for (int i = model.calendar.surveys_done; i < run.n_surveys; ++i) {
        const int m = run.survey_month[static_cast<std::size_t>(i)];
        if (m > month) break;
        if (m == month) return true;
    }
    return false;
}

void start_calendar(Calendar& cal, const RunControl& run) {
    cal.surveys_done = 0;
    cal.round_index = 0;
    cal.vc_index = 0;
    while (cal.vc_index < run.n_vc_periods &&
           run.vc_end[static_cast<std::size_t>(cal.vc_index)] < 0)
        ++cal.vc_index;
}

}  // namespace kes
