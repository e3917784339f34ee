#pragma once
// What the report program takes from a crude output file before it writes a
// table: the file names, the header with its row labels and the weight total,
// and the prevalences that both table kinds show for each survey record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/kof_format.h"

namespace kes {

struct ReportNames {
    std::string crude_file;  // the name as given, or with ".kof" appended
    std::string base_name;   // the name up to the first '.' of its last component
    std::string table_file;  // base_name + ".prn"
};

// A name whose last path component has no '.' gets ".kof"; a name with one is
// used as it stands. A '.' in a directory name counts for nothing.
ReportNames report_names(const std::string& name);

// Reads a table choice: a decimal integer with an optional sign, blanks around
// it allowed, nothing else. False when the text is not such a number. A number
// beyond the range of int is held as the nearest int (only zero or not counts).
bool parse_choice(const std::string& text, int& choice);

// The header and what is built from it once.
struct ReportLayout {
    CrudeHeader header;
    std::vector<std::string> age_label;  // n + 1 labels, the last "Total"
    std::int64_t weight_sum = 0;         // sum of std_weight over the age classes

    int n() const { return header.n_age_classes; }
    int m() const { return header.n_mf_classes; }
};

void make_layout(const CrudeHeader& header, ReportLayout& layout);

// Proportions of one sex, n + 1 cells each: count / examined, examined taken
// as 1 where it is 0.
struct Prevalences {
    std::vector<float> mf_prevalence, worm_prevalence, lymphoedema_mf_prevalence,
        hydrocele_mf_prevalence, lymphoedema_prevalence, hydrocele_prevalence;
};

// Everything derived from one survey record.
struct SurveyValues {
    std::array<Prevalences, 3> sex;  // men, women, total
    // Age-standardised prevalences in percent.
    float std_mf_prevalence = 0.0f;
    float std_lymphoedema_prevalence = 0.0f;
    float std_hydrocele_prevalence = 0.0f;  // men
    float std_worm_prevalence = 0.0f;
    float std_lymphoedema_mf_prevalence = 0.0f;
    float std_hydrocele_mf_prevalence = 0.0f;  // men
};

void derive_values(const ReportLayout& layout, const SurveyRecord& record, SurveyValues& values);

}  // namespace kes
