/*
 * Reads observed survey groups from a CSV file and checks them, first on their own and then
 * against the run that is to reproduce them. read_survey_data maps the header's columns to fixed
 * slots, parses each row through that map and compares the new group with the earlier ones.
 * check_survey_data needs its result and the run's input, and tests months before ages. Both stop
 * at the first problem by throwing Fatal, with a message that leads back to the place in the file.
 */
#include "calibration/survey_data.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "input/input_file.h"
#include "model/model_options.h"
#include "system/csv.h"
#include "system/fatal.h"

namespace kes {

namespace {

// The values index kColumnNames and the arrays `where` and `seen`, so kColumns must stay last as
// their size.
enum Column : std::size_t {
    kYear,
    kMonth,
    kAgeStart,
    kAgeEnd,
    kSex,
    kMeasure,
    kExamined,
    kPositive,
    kColumns
};

// The names must stand in the order of Column, because a name's position here is used as its
// Column value.
constexpr std::array<const char*, kColumns> kColumnNames = {
    "year", "month", "age_start", "age_end", "sex", "measure", "examined", "positive"};

std::string column_list() {
    std::string list;
    for (const char* name : kColumnNames) list += (list.empty() ? "" : ",") + std::string(name);
    return list;
}

std::string ages_text(int start, int end) {
    if (end == kNoAgeEnd) return "ages " + std::to_string(start) + " and over";
    return "ages " + std::to_string(start) + " to " + std::to_string(end);
}

// `both` meets either sex, so a group of both sexes shares persons with a group of men or of
// women.
bool sexes_meet(SurveySex a, SurveySex b) {
    return a == SurveySex::both || b == SurveySex::both || a == b;
}

// The age ranges exclude their ends: 5 to 15 and 15 to 20 do not overlap, since 15 < 15 fails,
// while 5 to 15 and 14 to 20 do. An open range needs no case of its own, because kNoAgeEnd is the
// largest int.
bool overlap(const SurveyGroup& a, const SurveyGroup& b) {
    return a.absolute_month() == b.absolute_month() && a.measure == b.measure &&
           sexes_meet(a.sex, b.sex) && a.age_start < b.age_end && b.age_start < a.age_end;
}

}  // namespace

const char* sex_text(SurveySex sex) {
    switch (sex) {
    case SurveySex::male:
        return "male";
    case SurveySex::female:
        return "female";
    case SurveySex::both:
        return "both";
    }
    // Reached only by a value outside the enumerators.
    return "both";
}

const char* measure_text(SurveyMeasure measure) {
    return measure == SurveyMeasure::mf ? "mf" : "antigen";
}

std::string SurveyGroup::text() const {
    const char* sexes = sex == SurveySex::male     ? "men"
                        : sex == SurveySex::female ? "women"
                                                   : "both sexes";
    return std::to_string(year) + "/" + std::to_string(month) + ", " +
           ages_text(age_start, age_end) + ", " + sexes + ", " + measure_text(measure);
}

// The position is looked up in the file's own header, as columns may stand in any order. The name
// must be one of the header's; another would give a number one past the last column.
std::string SurveyData::column(const std::string& name) const {
    const auto it = std::find(header.begin(), header.end(), name);
    return "column " + std::to_string(it - header.begin() + 1) + " (" + name + ")";
}

int SurveyData::last_month() const {
    // Below every real month, as year 0, month 1 is 0; data without groups therefore return -1.
    int last = -1;
    for (const SurveyGroup& g : groups) last = std::max(last, g.absolute_month());
    return last;
}

SurveyData read_survey_data(const std::string& path) {
    SurveyData data;
    data.path = path;
    InputFile file(path);
    data.bytes = file.bytes();
    // where[k] is the field position of column k in this file, filled from the header and used by
    // every row after it.
    std::array<std::size_t, kColumns> where{};
    std::size_t n_fields = 0;
    bool header = true;
    std::string line;
    std::vector<std::string> fields;
    while (file.read_line(line)) {
        const std::string at = path + ":" + std::to_string(file.line_number()) + ": ";
        // Spreadsheets may put a UTF-8 byte order mark first. Left in place, it would become part
        // of the first column's name, which would then not be recognised.
        if (file.line_number() == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        // Blank lines are skipped before the header too, so the header is the first line with
        // content. Line numbers in messages still come from the file.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (!split_csv_line(line, fields))
            throw Fatal(at + "a quote is left open (a field in quotes ends with a quote)\n");
        if (header) {
            header = false;
            n_fields = fields.size();
            data.header = fields;
            std::array<bool, kColumns> seen{};
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const std::string column = "column " + std::to_string(c + 1);
                const auto it = std::find(kColumnNames.begin(), kColumnNames.end(), fields[c]);
                if (it == kColumnNames.end())
                    throw Fatal(at + column + ": \"" + fields[c] +
                                "\" is not a column of survey data (" + column_list() + ")\n");
                const auto k = static_cast<std::size_t>(it - kColumnNames.begin());
                if (seen[k]) throw Fatal(at + column + ": " + fields[c] + " is given twice\n");
                seen[k] = true;
                where[k] = c;
            }
            // Unknown and repeated names were refused above, so once this loop passes, the header
            // holds exactly the kColumns names and every entry of `where` is set.
            for (std::size_t k = 0; k < kColumns; ++k)
                if (!seen[k])
                    throw Fatal(at + "the header has no column " + kColumnNames[k] +
                                " (survey data have the columns " + column_list() + ")\n");
            continue;
        }
        // This must come before `cell`, which indexes the row's fields without a check of its own.
        if (fields.size() != n_fields)
            throw Fatal(at + std::to_string(fields.size()) + " fields, where the header has " +
                        std::to_string(n_fields) + " columns\n");
        const auto cell = [&](Column k) -> const std::string& { return fields[where[k]]; };
        // Always throws, so the code after a call to it runs only when the value was accepted.
        const auto fail = [&](Column k, const std::string& why) {
            throw Fatal(at + "column " + std::to_string(where[k] + 1) + " (" + kColumnNames[k] +
                        "): " + why + "\n");
        };
        // The range is tested on the long long before the cast, and every upper limit passed in
        // below fits an int, so the narrowing loses nothing.
        const auto whole = [&](Column k, long long low, long long high, const char* domain) {
            long long v = 0;
            if (!parse_csv_whole(cell(k), v)) fail(k, "\"" + cell(k) + "\" is not a whole number");
            if (v < low || v > high) fail(k, cell(k) + " is outside " + domain);
            return static_cast<int>(v);
        };
        SurveyGroup g;
        g.line = file.line_number();
        g.year = whole(kYear, 0, 9999, "0 to 9999");
        g.month = whole(kMonth, 1, 12, "1 to 12 (1 = January)");
        g.age_start = whole(kAgeStart, 0, 4194304, "0 to 4194304 (years)");
        // An empty cell leaves age_end at its default, kNoAgeEnd. Otherwise the end must exceed
        // the start: 5 to 6 is age 5 alone, and 5 to 5 is refused.
        if (!cell(kAgeEnd).empty()) {
            g.age_end = whole(kAgeEnd, 1, 4194304, "1 to 4194304 (years; empty: no upper limit)");
            if (g.age_end <= g.age_start)
                fail(kAgeEnd, "the group's ages end at " + cell(kAgeEnd) +
                                  " (excluded), not above their start " + cell(kAgeStart) +
                                  ": nobody is of these ages");
        }
        const std::string& sex = cell(kSex);
        if (sex == "male")
            g.sex = SurveySex::male;
        else if (sex == "female")
            g.sex = SurveySex::female;
        else if (sex == "both")
            g.sex = SurveySex::both;
        else
            fail(kSex, "\"" + sex + "\" is not male, female or both");
        const std::string& measure = cell(kMeasure);
        if (measure == "mf")
            g.measure = SurveyMeasure::mf;
        else if (measure == "antigen")
            g.measure = SurveyMeasure::antigen;
        else
            fail(kMeasure, "\"" + measure + "\" is not mf or antigen");
        g.examined = whole(kExamined, 1, 2147483647, "1 to 2147483647 (persons)");
        g.positive = whole(kPositive, 0, 2147483647, "0 or more (persons)");
        // The likelihood takes lgamma of examined - positive + 1, which needs positives no greater
        // than the examined.
        if (g.positive > g.examined)
            fail(kPositive, std::to_string(g.positive) + " positive of " +
                                std::to_string(g.examined) + " examined");
        // Each row is compared with all accepted rows before it, so every pair is tested once and
        // the message can name the earlier line. An mf and an antigen group of the same persons
        // may stand together.
        for (const SurveyGroup& other : data.groups)
            if (overlap(g, other))
                throw Fatal(at + "the group " + g.text() + " shares persons with the group " +
                            other.text() + " of line " + std::to_string(other.line) +
                            ": each person of a survey counts in one group of a measure\n");
        data.groups.push_back(g);
    }
    // `header` is still true only when the file had no line with content; a header without rows is
    // caught by the next test.
    if (header) throw Fatal(path + ": no header line (" + column_list() + ")\n");
    if (data.groups.empty()) throw Fatal(path + ": no survey (one row per group of a survey)\n");
    return data;
}

void check_survey_data(const SurveyData& data, const RunInput& input,
                       const std::string& control_file) {
    const RunControl& run = input.run;
    const Parameters& params = input.params;
    const int end = run.start_month + run.n_months;
    // The upper bound of the last survey age class. Without classes it is 0, and as age_start is
    // at least 0, the test below then refuses any group that reaches it.
    const int oldest_examined =
        run.n_age_classes > 0 ? run.age_class_bound[static_cast<std::size_t>(run.n_age_classes - 1)]
                              : 0;
    const int oldest_alive = params.lt_age[static_cast<std::size_t>(params.n_lt_classes)];
    for (const SurveyGroup& g : data.groups) {
        const std::string at = data.path + ":" + std::to_string(g.line) + ": ";
        const std::string when = std::to_string(g.year) + "/" + std::to_string(g.month);
        const std::string survey_at = at + data.column("year") + ", " + data.column("month") + ": ";
        const int month = g.absolute_month();
        // A survey exactly at `end`, the start plus n_months, is accepted here; only a later one
        // is refused.
        if (month > end)
            throw Fatal(survey_at + "the survey of " + when + " is after the end of the run " +
                        control_file + " (" + year_month_text(end) + ")\n");
        if (month < run.start_month)
            throw Fatal(survey_at + "the survey of " + when + " is before the start of the run " +
                        control_file + " (" + year_month_text(run.start_month) + ")\n");
        // The run keeps its survey months counted from its start, so the absolute month is
        // converted before the search. The two tests above leave it between 0 and n_months.
        const int relative = month - run.start_month;
        if (std::find(run.survey_month.begin(), run.survey_month.end(), relative) ==
            run.survey_month.end()) {
            std::string surveys;
            const std::size_t n = run.survey_month.size();
            for (std::size_t i = 0; i < n; ++i) {
                // More than six surveys are shortened to the first three and the last three. With
                // ten, entries 0 to 2 are listed, then at i = 3 the dots are added and i jumps to
                // 7, which this same pass appends before 8 and 9 follow.
                if (n > 6 && i == 3) {
                    surveys += ", ...";
                    i = n - 3;
                }
                surveys += (surveys.empty() ? "" : ", ") +
                           year_month_text(run.start_month + run.survey_month[i]);
            }
            throw Fatal(
                survey_at + "the run " + control_file + " holds no survey in " + when +
                (n == 0 ? std::string(" (it has none)") : " (its surveys: " + surveys + ")") +
                ": a group is observed at a survey of the run, where it examines its "
                "persons\n");
        }
        const std::string ages = ages_text(g.age_start, g.age_end);
        // Only the group's start is tested, so a group that reaches beyond the oldest class passes
        // as long as some of its ages are examined. If classes end at 60, a start of 50 passes and
        // 60 is refused.
        if (g.age_start >= oldest_examined)
            throw Fatal(at + data.column("age_start") + ": nobody of " + ages +
                        " is examined by the run " + control_file +
                        (run.n_age_classes > 0 ? ", whose survey age classes end at " +
                                                     std::to_string(oldest_examined) + " years"
                                               : std::string(", which has no survey age classes")) +
                        "\n");
        // The life table is a separate limit from the survey classes, since classes may reach
        // beyond the age at which the table ends.
        if (g.age_start >= oldest_alive)
            throw Fatal(at + data.column("age_start") + ": nobody lives to " + ages +
                        ": the life table of " + run.parameter_file + " ends at " +
                        std::to_string(oldest_alive) + " years\n");
    }
}

}  // namespace kes
