#pragma once
// A site's observed surveys, the data a calibration is fitted to: a CSV file
// with a header line and one row per group of one survey,
//
//   year,month,age_start,age_end,sex,measure,examined,positive
//   2000,7,5,15,both,mf,212,9
//   2000,7,15,,male,antigen,180,41
//
// year and month: the survey's month, which must be a survey month of the
// run (its examination, its smears); age_start and age_end: the ages in
// completed years, age_end excluded and empty for no upper limit; sex: male,
// female or both; measure: mf (a positive blood smear, as the run's survey
// examines it) or antigen (the antigen test of the programme settings, with
// their sensitivity and specificity, of those the survey examined);
// examined and positive: the persons examined and found positive. The
// columns may stand in any order; the CSV is as spreadsheets and pandas
// write it (input/override_table.h).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "input/run_input.h"

namespace kes {

enum class SurveySex : std::uint8_t { male, female, both };
enum class SurveyMeasure : std::uint8_t { mf, antigen };

const char* sex_text(SurveySex sex);
const char* measure_text(SurveyMeasure measure);

constexpr int kNoAgeEnd = std::numeric_limits<int>::max();

struct SurveyGroup {
    int line = 0;             // in the data file, from 1
    int year = 0;             // of the calendar
    int month = 1;            // 1..12
    int age_start = 0;        // completed years, included
    int age_end = kNoAgeEnd;  // excluded; kNoAgeEnd: no upper limit
    SurveySex sex = SurveySex::both;
    SurveyMeasure measure = SurveyMeasure::mf;
    std::int32_t examined = 0;
    std::int32_t positive = 0;

    int absolute_month() const { return 12 * year + month - 1; }
    bool contains(int age_years, int sex_index) const {
        return age_years >= age_start && age_years < age_end &&
               (sex == SurveySex::both || static_cast<int>(sex) == sex_index);
    }
    // "2000/7, ages 5 to 15, both sexes, mf"
    std::string text() const;
};

struct SurveyData {
    std::string path;
    std::string bytes;                // the file as read
    std::vector<std::string> header;  // the columns in the file's order
    std::vector<SurveyGroup> groups;  // in the file's order

    // Where a column stands, for messages: "column 3 (age_start)".
    std::string column(const std::string& name) const;

    // The month of the last survey, 12 * year + month - 1.
    int last_month() const;
};

// Reads and checks the data file: every column there once, every value of
// its type and domain, positives not above the examined, no group given
// twice or overlapping another of the same survey and measure (its persons
// would count twice). Throws Fatal naming the file, line and column.
SurveyData read_survey_data(const std::string& path);

// Checks the data against the run that is to reproduce them (its run-control
// file `control_file`, as read into `input`): every survey a survey month of
// the run, within it, and every group of ages that the run's surveys examine
// and its life table reaches. Throws Fatal naming the file, line and column.
void check_survey_data(const SurveyData& data, const RunInput& input,
                       const std::string& control_file);

}  // namespace kes
