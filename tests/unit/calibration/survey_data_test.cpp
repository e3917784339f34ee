/*
 * Checks the reading of survey data from CSV files and their comparison with a run's input. Each
 * test writes small files to a scratch folder and reads them back, looking either at the groups
 * that come out or at the exact text of the refusal. Reading finds faults within the file itself,
 * such as bad fields and overlapping groups; a second step, check_survey_data, takes groups
 * already read and finds surveys or ages that the run does not have.
 */
#include "calibration/survey_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "input/input.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

// Gives the text of the Fatal that the action throws, or "(accepted)" when it returns, so that
// both outcomes can be compared as strings. Other exceptions pass through and fail the test.
std::string refusal_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Fatal& e) {
        return e.what();
    }
    return "(accepted)";
}

// Where a test uses this header, the column numbers in its expected messages follow this order.
const char* const kHeader = "year,month,age_start,age_end,sex,measure,examined,positive\n";

// In the text below, the escape \xBF ends before "sex" because s is no hexadecimal digit. A first
// column beginning with a to f, such as age_start, would be drawn into the escape.
TEST(SurveyData, ReadsWhatSpreadsheetsAndPandasWrite) {
    test::ScratchDir dir;
    // Columns in another order, a byte order mark, CRLF, a quoted field, reals
    // of a column with an empty cell, a blank line.
    dir.write("data.csv",
              "\xEF\xBB\xBFsex,measure,year,month,age_start,age_end,examined,positive\r\n"
              "both,mf,2000,7,0,15.0,212,9\r\n\r\n"
              "\"male\",antigen,2000,7,15,,180,41\r\n");
    const SurveyData d = read_survey_data(dir.file("data.csv"));
    ASSERT_EQ(d.groups.size(), 2u);
    const SurveyGroup& a = d.groups[0];
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(a.absolute_month(), 12 * 2000 + 6);
    EXPECT_EQ(a.age_end, 15);
    EXPECT_EQ(a.sex, SurveySex::both);
    EXPECT_EQ(a.examined, 212);
    const SurveyGroup& b = d.groups[1];
    EXPECT_EQ(b.line, 4);
    EXPECT_EQ(b.age_end, kNoAgeEnd);
    EXPECT_EQ(b.sex, SurveySex::male);
    EXPECT_EQ(b.measure, SurveyMeasure::antigen);
    // The start of the ages is included and the end excluded: 15 belongs to b, which has no upper
    // end, and not to a, which ends at 15.
    EXPECT_TRUE(b.contains(15, kMen));
    EXPECT_TRUE(b.contains(90, kMen));
    EXPECT_FALSE(b.contains(14, kMen));
    EXPECT_FALSE(b.contains(20, kWomen));
    EXPECT_TRUE(a.contains(14, kWomen));
    EXPECT_FALSE(a.contains(15, kWomen));
    EXPECT_EQ(d.last_month(), 12 * 2000 + 6);
    // The number comes from this file's own header, where age_end is sixth; in kHeader it is
    // fourth.
    EXPECT_EQ(d.column("age_end"), "column 6 (age_end)");
}

TEST(SurveyData, RefusesBadDataWithFileLineAndColumn) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // after "<path>:"
    };
    const std::string row = "2000,7,0,10,both,mf,100,5\n";
    // In "2O" the second character is the letter O, not a zero. In the overlap case, men of 5 and
    // over and both sexes of 0 to 10 share the men of 5 to 9.
    const Case cases[] = {
        {"positives above examined", std::string(kHeader) + "2000,7,0,10,both,mf,20,30\n",
         "2: column 8 (positive): 30 positive of 20 examined\n"},
        {"ages that end at their start", std::string(kHeader) + "2000,7,10,10,both,mf,20,3\n",
         "2: column 4 (age_end): the group's ages end at 10 (excluded), not above their start "
         "10: nobody is of these ages\n"},
        {"a month", std::string(kHeader) + "2000,13,0,10,both,mf,20,3\n",
         "2: column 2 (month): 13 is outside 1 to 12 (1 = January)\n"},
        {"not a number", std::string(kHeader) + row + "2000,7,10,20,both,mf,2O,3\n",
         "3: column 7 (examined): \"2O\" is not a whole number\n"},
        {"a sex", std::string(kHeader) + "2000,7,0,10,men,mf,20,3\n",
         "2: column 5 (sex): \"men\" is not male, female or both\n"},
        {"a measure", std::string(kHeader) + "2000,7,0,10,both,Mf,20,3\n",
         "2: column 6 (measure): \"Mf\" is not mf or antigen\n"},
        {"nobody examined", std::string(kHeader) + "2000,7,0,10,both,mf,0,0\n",
         "2: column 7 (examined): 0 is outside 1 to 2147483647 (persons)\n"},
        {"an unknown column", "year,month,age_start,age_end,sex,measure,examined,positives\n" + row,
         "1: column 8: \"positives\" is not a column of survey data (year,month,age_start,"
         "age_end,sex,measure,examined,positive)\n"},
        {"a column missing", "year,month,age_start,age_end,sex,measure,examined\n",
         "1: the header has no column positive (survey data have the columns year,month,"
         "age_start,age_end,sex,measure,examined,positive)\n"},
        {"a short row", std::string(kHeader) + "2000,7,0,10,both,mf,20\n",
         "2: 7 fields, where the header has 8 columns\n"},
        {"persons counted twice", std::string(kHeader) + row + "2000,7,5,,male,mf,50,2\n",
         "3: the group 2000/7, ages 5 and over, men, mf shares persons with the group 2000/7, "
         "ages 0 to 10, both sexes, mf of line 2: each person of a survey counts in one group "
         "of a measure\n"},
        {"no survey", kHeader, " no survey (one row per group of a survey)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        dir.write("data.csv", c.text);
        // The whole message is compared, path included, so a change of wording in the reader has
        // to be made here too.
        EXPECT_EQ(refusal_of([&] { read_survey_data(dir.file("data.csv")); }),
                  dir.file("data.csv") + ":" + c.message);
    }
    // Other measures, or other surveys, of the same persons are no overlap.
    test::ScratchDir dir;
    // The last row has the survey and measure of the first, but its ages begin at 10, where those
    // of the first end (excluded).
    dir.write("data.csv", std::string(kHeader) + row + "2000,7,0,10,both,antigen,100,9\n" +
                              "2005,7,0,10,both,mf,100,2\n2000,7,10,,female,mf,40,1\n");
    EXPECT_EQ(read_survey_data(dir.file("data.csv")).groups.size(), 4u);
}

TEST(SurveyData, RefusesSurveysThatTheRunDoesNotHold) {
    RunInput input;
    read_input(input, std::string(KES_SOURCE_DIR) + "/examples/endemic/endemic.kif");
    struct Case {
        const char* what;
        const char* row;
        std::string message;
    };
    // The run goes from 1900/01 to 2016/01 and has its surveys in July of every fifth year. 2001
    // is inside the run but between the surveys of 2000 and 2005; 2000 is a survey year, so the
    // last case fails by its ages alone.
    const Case cases[] = {
        {"after the end", "2020,7,0,10,both,mf,20,3\n",
         "2: column 1 (year), column 2 (month): the survey of 2020/7 is after the end of the run "
         "endemic.kif (2016/01)\n"},
        {"before the start", "1899,7,0,10,both,mf,20,3\n",
         "2: column 1 (year), column 2 (month): the survey of 1899/7 is before the start of the "
         "run endemic.kif (1900/01)\n"},
        {"not a survey month", "2001,7,0,10,both,mf,20,3\n",
         "2: column 1 (year), column 2 (month): the run endemic.kif holds no survey in 2001/7 "
         "(its surveys: 1905/07, 1910/07, 1915/07, ..., 2005/07, 2010/07, 2015/07): a group is "
         "observed at a survey of the run, where it examines its persons\n"},
        {"ages nobody examined", "2000,7,90,,both,mf,20,3\n",
         "2: column 3 (age_start): nobody of ages 90 and over is examined by the run "
         "endemic.kif, whose survey age classes end at 90 years\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        dir.write("data.csv", std::string(kHeader) + c.row);
        // Read outside refusal_of, since these rows are well formed in themselves: a Fatal from
        // the reader ends the test and cannot pass for a refusal by the check.
        const SurveyData d = read_survey_data(dir.file("data.csv"));
        EXPECT_EQ(refusal_of([&] { check_survey_data(d, input, "endemic.kif"); }),
                  dir.file("data.csv") + ":" + c.message);
    }
    test::ScratchDir dir;
    // One year below the refused 90: the open group still contains age 89, which the last age
    // class, ending at 90, examines.
    dir.write("data.csv", std::string(kHeader) + "2000,7,89,,both,mf,20,3\n");
    EXPECT_EQ(refusal_of([&] {
                  check_survey_data(read_survey_data(dir.file("data.csv")), input, "endemic.kif");
              }),
              "(accepted)");
}

}  // namespace
}  // namespace kes
