/*
 * Turns the scenario CSV into checked records, in the order of its rows. The header is settled
 * first: the required columns must be there, and no field column may belong to the rounds or
 * vector control. Then a row is taken cell by cell, and the first cell that fails ends the reading
 * with a Fatal, so a caller gets the whole table or nothing. Months become whole numbers here,
 * while coverage, drug and vector control stay as text.
 */
#include "sites/future_scenarios.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "input/input_file.h"
#include "input/override_table.h"
#include "model/model_options.h"
#include "sites/schedule.h"
#include "sites/site_table.h"
#include "system/csv.h"
#include "system/fatal.h"

namespace kes {

namespace {

// A column read with get below must be listed here too: names outside this list are taken for
// fields of the input.
const std::string kOwnColumns[] = {"scenario", "from", "until",    "mda",
                                   "coverage", "drug", "interval", "vector_control"};

}  // namespace

FutureScenarios read_future_scenarios(const std::string& path) {
    FutureScenarios file;
    file.path = path;
    file.bytes = InputFile(path).bytes();
    const OverrideTable table = read_override_table(path, kOwnColumns);
    // Counts columns from 1. A name absent from the table would come out one past the last column,
    // but an optional column is refused on a cell that is not empty, so it exists by then.
    const auto column = [&](const std::string& name) {
        const auto it = std::find(table.columns.begin(), table.columns.end(), name);
        return "column " + std::to_string(it - table.columns.begin() + 1) + " (" + name + ")";
    };
    for (const char* required : {"scenario", "from"})
        if (table.column(required) < 0)
            throw Fatal(path + ":1: the file has no column " + required +
                        " (a scenario's name, and the month from which it holds)\n");
    for (const std::string& name : table.field_columns()) {
        FieldName f;
        parse_field_name(name, f);
        if (schedule_field(f.field) != ScheduleField::none)
            throw Fatal(path + ":1: " + column(name) +
                        ": a scenario's rounds and vector control are given by its columns "
                        "mda, coverage, drug, interval and vector_control\n");
    }
    std::set<std::string> names;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const int line = table.rows[r].line;
        // A missing column reads as an empty cell, so the optional columns need no check of their
        // own.
        const auto get = [&](const std::string& name) {
            const int c = table.column(name);
            return c < 0 ? std::string() : table.rows[r].cells[static_cast<std::size_t>(c)];
        };
        const auto refuse = [&](const std::string& name, const std::string& why) {
            throw Fatal(path + ":" + std::to_string(line) + ": " + column(name) + ": " + why +
                        "\n");
        };
        FutureScenario s;
        s.line = line;
        s.name = get("scenario");
        // A scenario names a folder and a run-control file of each site.
        if (!valid_site_id(s.name) || s.name.find('.') != std::string::npos)
            refuse("scenario", "\"" + s.name +
                                   "\" cannot name a scenario, whose runs are files of its "
                                   "name: letters, digits, '_' and '-', at most 100");
        if (s.name == kHistoryRun)
            refuse("scenario", "\"" + s.name + "\" is the name of each site's own history");
        if (!names.insert(s.name).second) refuse("scenario", s.name + " is given twice");
        YearMonth when;
        std::string why = parse_year_month(get("from"), when);
        if (!why.empty()) refuse("from", why);
        // One number per month makes dates comparable: 2021/3 is 12 * 2021 + 3 - 1 = 24254.
        s.from = when.absolute();
        if (!get("until").empty()) {
            why = parse_year_month(get("until"), when);
            if (!why.empty()) refuse("until", why);
            s.until = when.absolute();
            // The last month is included, so an until equal to from is accepted: a scenario of one
            // month.
            if (s.until < s.from)
                refuse("until", year_month_text(s.until) + " is before the scenario's start, " +
                                    year_month_text(s.from));
        }
        const std::string mda = get("mda");
        if (mda == "stop")
            s.stop = true;
        else if (!mda.empty() && mda != "continue")
            refuse("mda", "\"" + mda + "\" is neither continue nor stop");
        s.coverage = get("coverage");
        s.drug = get("drug");
        // With stop, until and vector_control may still be given: vector control can go on without
        // rounds.
        if (s.stop)
            for (const char* name : {"coverage", "drug", "interval"})
                if (!get(name).empty())
                    refuse(name, "the scenario stops MDA, and has no rounds to give it to");
        // Serves the range checks alone; the record keeps the cell's text.
        double v = 0.0;
        if (!s.coverage.empty() && (!parse_csv_real(s.coverage, v) || v < 0.0 || v > 1.0))
            refuse("coverage",
                   "\"" + s.coverage + "\" is not a fraction from 0 to 1 (0.65 for 65 %)");
        if (const std::string text = get("interval"); !text.empty()) {
            int months = 0;
            // The number must fill the cell: "12 months" stops at the blank and is refused, as is
            // a number too large for int. An empty cell leaves the default of 12.
            const auto res = std::from_chars(text.data(), text.data() + text.size(), months);
            if (res.ec != std::errc() || res.ptr != text.data() + text.size() || months < 1 ||
                months > 1200)
                refuse("interval",
                       "\"" + text + "\" is not a whole number of months from 1 to 1200");
            s.interval = months;
        }
        s.vector_control = get("vector_control");
        if (!s.vector_control.empty() &&
            (!parse_csv_real(s.vector_control, v) || v < 0.0 || v > 100.0))
            refuse("vector_control", "\"" + s.vector_control +
                                         "\" is not a percentage from 0 to 100 (50 for half "
                                         "the transmission)");
        s.overrides = table.overrides(r);
        file.scenarios.push_back(std::move(s));
    }
    if (file.scenarios.empty()) throw Fatal(path + ": no scenario (only a header)\n");
    return file;
}

}  // namespace kes
