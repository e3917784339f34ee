/*
 * Steps the event calendar through whole runs, month by month, and compares the months in which
 * each flag came up with tables worked out by hand. The survey, vector-control and treatment tests
 * fill the run settings of a fresh Model for each case, and run_calendar collects the flags into a
 * Trace. The model carries the calendar's positions from month to month, so the months must be
 * stepped in order and a model serves one run. A further test asks examines_in for its forecast
 * before each step.
 */
#include "model/calendar.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/survey_schedule.h"

namespace kes {
namespace {

// The months (0..n_months) in which a flag was set.
struct Trace {
    // The case tables fill these by position, so their order matters: {{12, 24, 40}, {12, 24},
    // {12}, {24}, {}, {}} reads as examine, record, first, last, vc, treat.
    std::vector<int> examine, record, first, last, vc, treat;
};

Trace run_calendar(Model& m) {
    Trace t;
    // The clock itself is the loop counter, and the end is included: with n_months 40 the final
    // month 40 is still stepped.
    for (m.clock.month = 0; m.clock.month <= m.run.n_months; ++m.clock.month) {
        set_month_flags(m);
        const int mo = m.clock.month;
        if (m.flags.examine_now) t.examine.push_back(mo);
        if (m.flags.write_survey_record) t.record.push_back(mo);
        if (m.flags.first_survey) t.first.push_back(mo);
        if (m.flags.last_survey) t.last.push_back(mo);
        if (m.flags.vector_control_now) t.vc.push_back(mo);
        if (m.flags.treat_now) {
            t.treat.push_back(mo);
            ++m.calendar.round_index;  // what a held round does
        }
    }
    return t;
}

// Both ends are included, so range(10, 20) holds 11 months; it is empty when from exceeds to.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// The final month 40 is examined even without a survey, but then writes no record. With {20, 10}
// month 10 goes by while 20 is still awaited, so one record is written and no survey is flagged as
// last.
TEST(EventCalendar, SurveyFlags) {
    struct Case {
        const char* name;
        std::vector<int> surveys;
        Trace expected;
        // Counts the entries dealt with, not the records written: {12, 12} gives 2 with a single
        // record, while the 50 in {12, 50} stays uncounted.
        int surveys_done;
    };
    const Case cases[] = {
        {"two surveys", {12, 24}, {{12, 24, 40}, {12, 24}, {12}, {24}, {}, {}}, 2},
        {"a single survey is first and last", {12}, {{12, 40}, {12}, {12}, {12}, {}, {}}, 1},
        {"two entries of one month are both counted",
         {12, 12},
         {{12, 40}, {12}, {12}, {12}, {}, {}},
         2},
        {"an entry already passed is counted, not held",
         {20, 10},
         {{20, 40}, {20}, {20}, {}, {}, {}},
         2},
        {"a survey after the end is never held", {12, 50}, {{12, 40}, {12}, {12}, {}, {}, {}}, 1},
        {"a survey in the final month", {40}, {{40}, {40}, {40}, {40}, {}, {}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.run.n_months = 40;
        m.run.n_surveys = static_cast<int>(c.surveys.size());
        m.run.survey_month = c.surveys;
        const Trace t = run_calendar(m);
        EXPECT_EQ(t.examine, c.expected.examine);
        EXPECT_EQ(t.record, c.expected.record);
        // The months of the records as the report program foretells them from
        // the run-control file alone.
        EXPECT_EQ(survey_record_months(m.run), c.expected.record);
        EXPECT_EQ(t.last, c.expected.last);
        EXPECT_EQ(m.calendar.surveys_done, c.surveys_done);
        EXPECT_EQ(t.first, c.expected.first);
    }
}

// examines_in foretells the examination of a month from the positions the
// month before left, for every survey list of the table above.
TEST(EventCalendar, AnExaminationIsForetoldFromTheMonthBefore) {
    // The last two lists are not in that table: no survey at all, and surveys in month 0, which
    // has no month before it, and in 39, right before the final month.
    for (const std::vector<int>& surveys : std::vector<std::vector<int>>{
             {12, 24}, {12}, {12, 12}, {20, 10}, {12, 50}, {40}, {}, {0, 39}}) {
        Model m;
        m.run.n_months = 40;
        m.run.n_surveys = static_cast<int>(surveys.size());
        m.run.survey_month = surveys;
        for (m.clock.month = 0; m.clock.month <= m.run.n_months; ++m.clock.month) {
            SCOPED_TRACE(testing::Message() << "month " << m.clock.month);
            // Must be asked before set_month_flags, which moves the positions the forecast rests
            // on.
            const bool foretold = examines_in(m, m.clock.month);
            set_month_flags(m);
            EXPECT_EQ(foretold, m.flags.examine_now != 0);
        }
    }
}

// Start and end months both belong to a period. In the overlapping case the second period takes
// over at month 20 and ends at 25, so months 26 to 40 of the first are lost.
TEST(EventCalendar, VectorControlPeriods) {
    struct Case {
        const char* name;
        std::vector<int> start, end;
        int vc_index;  // as set-up positions it
        std::vector<int> expected;
    };
    std::vector<int> two = range(10, 20);
    for (int i : range(30, 40)) two.push_back(i);
    const Case cases[] = {
        {"two periods", {10, 30}, {20, 40}, 0, two},
        {"overlapping periods: the first is not returned to", {10, 20}, {40, 25}, 0, range(10, 25)},
        {"every period ended before the start", {-10, -5}, {-3, -1}, 2, {}},
        {"the first period ended before the start", {-10, 2}, {-3, 5}, 1, range(2, 5)},
        {"a period running over the start", {-5}, {5}, 0, range(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        // Runs past the latest end, 40, so a flag left on after a period would show up in the
        // trace.
        m.run.n_months = 45;
        m.run.n_vc_periods = static_cast<int>(c.start.size());
        m.run.vc_start = c.start;
        m.run.vc_end = c.end;
        m.run.vc_factor.assign(c.start.size(), 0.5f);
        m.calendar.vc_index = c.vc_index;
        EXPECT_EQ(run_calendar(m).vc, c.expected);
    }
}

// Rounds are taken strictly in list order, and one whose month has passed is not skipped: in {6,
// 6, 18} the second 6 is still waiting in month 7, never matches, and keeps 18 from being reached.
TEST(EventCalendar, TreatmentRounds) {
    struct Case {
        const char* name;
        std::vector<int> months;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"two rounds", {6, 18}, {6, 18}},
        {"a round before the start blocks every later one", {-2, 6, 18}, {}},
        {"a round in the month of the one before is never held", {6, 6, 18}, {6}},
        {"a round in month 0", {0, 30}, {0, 30}},
        {"a round after the end", {6, 50}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.run.n_months = 40;
        m.run.n_rounds = static_cast<int>(c.months.size());
        m.run.round_month = c.months;
        EXPECT_EQ(run_calendar(m).treat, c.expected);
    }
}

}  // namespace
}  // namespace kes
