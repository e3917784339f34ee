/*
 * Reads the table of sites into checked SiteSpec records, one a row. read_site_table settles the
 * header, then wraps a row in RowCells, which fetches cells and words the refusals with file, line
 * and column; read_history and read_baseline take the cells that have a form of their own. A row
 * must name a base run and bring its data, either as a file or as a baseline. Values that end up
 * in other files, such as a coverage or the population, are checked as numbers but kept as text.
 * The first fault found ends the reading with a Fatal.
 */
#include "sites/site_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "input/input_file.h"
#include "input/override_table.h"
#include "model/model_options.h"
#include "model/run.h"
#include "sites/schedule.h"
#include "system/csv.h"
#include "system/fatal.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// The table's own columns, as against those that name fields. A name fetched with get but not
// listed here would be taken for a field.
const std::string kOwnColumns[] = {"iu_id",
                                   "run",
                                   "population",
                                   "data",
                                   "baseline_prevalence",
                                   "baseline_examined",
                                   "baseline_year",
                                   "baseline_month",
                                   "baseline_age_start",
                                   "baseline_age_end",
                                   "baseline_measure",
                                   "mda",
                                   "prior",
                                   "seed"};

std::string shortest(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A path of the table, relative to the table's folder unless absolute.
std::string beside(const std::string& table, const std::string& path) {
    // With the table in/sites.csv, data/a.csv becomes in/data/a.csv. A table named without a
    // folder leaves the path as written, relative to the working directory.
    if (fs::path(path).is_absolute()) return path;
    const fs::path folder = fs::path(table).parent_path();
    return folder.empty() ? path : (folder / path).lexically_normal().string();
}

// The cells of one row, with their places for messages.
struct RowCells {
    // The members are references, so a RowCells must not outlive the table and the cells it was
    // made from. Messages look the column up in table.columns, which must be filled before a cell
    // is refused.
    const SiteTable& table;
    const OverrideTable& cells;
    std::size_t row;

    int line() const { return cells.rows[row].line; }
    std::string at(const std::string& column) const {
        return table.path + ":" + std::to_string(line()) + ": " + table.column(column) + ": ";
    }
    // The cell, or "" when the column is missing.
    std::string get(const std::string& column) const {
        const int c = cells.column(column);
        return c < 0 ? std::string() : cells.rows[row].cells[static_cast<std::size_t>(c)];
    }
    // Does not return, so the callers go on after a check as if the value had passed.
    [[noreturn]] void refuse(const std::string& column, const std::string& why) const {
        throw Fatal(at(column) + why + "\n");
    }
    // Both bounds are allowed values. An empty cell is no whole number and is refused, so callers
    // test an optional cell before they ask for its number.
    long long whole(const std::string& column, long long low, long long high,
                    const std::string& what) const {
        long long v = 0;
        const std::string text = get(column);
        if (!parse_csv_whole(text, v)) refuse(column, "\"" + text + "\" is not a whole number");
        if (v < low || v > high)
            refuse(column, what + " " + text + " is outside " + std::to_string(low) + " to " +
                               std::to_string(high));
        return v;
    }
    std::string file(const std::string& column, const std::string& what) const {
        const std::string path = beside(table.path, get(column));
        // With an error code the file tests report a path that cannot be examined as false instead
        // of throwing, and the refusal can then name the row and column.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            refuse(column, "no " + what + " " + path +
                               (fs::exists(path, ec) ? " (it is not a regular file)" : ""));
        return path;
    }
};

// The rounds of an mda cell: YEAR[/MONTH]:COVERAGE[:DRUG], separated by ';'
// or blanks.
std::vector<HistoryRound> read_history(const RowCells& row, const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    // The added ';' closes the last token. Empty tokens are dropped, so "2004:0.6; 2005:0.7" gives
    // two although both a ';' and a blank stand between them.
    for (const char c : text + ";") {
        if (c == ';' || c == ' ' || c == '\t') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // "none" counts only when it stands alone; beside other tokens it is read as a round and
    // refused for its form.
    if (tokens.size() == 1 && tokens.front() == "none") return {};
    std::vector<HistoryRound> rounds;
    for (const std::string& t : tokens) {
        const std::string round =
            "round " + std::to_string(rounds.size() + 1) + " (\"" + t + "\"): ";
        std::vector<std::string> parts;
        std::size_t at = 0;
        // Splits at the colons and keeps empty parts for the check below. "2004/10:0.65:DA" has
        // colons at 7 and 12 and gives "2004/10", "0.65" and "DA"; "2004::DA" gives an empty
        // second part and is refused.
        for (;;) {
            const std::size_t colon = t.find(':', at);
            parts.push_back(t.substr(at, colon == std::string::npos ? colon : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty() ||
            (parts.size() == 3 && parts[2].empty()))
            row.refuse("mda", round +
                                  "a round is YEAR[/MONTH]:COVERAGE[:DRUG] (2004/10:0.65:DA), "
                                  "the rounds separated by ';' (or \"none\" for no round)");
        YearMonth when;
        const std::string why = parse_year_month(parts[0], when);
        if (!why.empty()) row.refuse("mda", round + why);
        // The number serves the range check; the round keeps the coverage as written.
        double coverage = 0.0;
        if (!parse_csv_real(parts[1], coverage) || coverage < 0.0 || coverage > 1.0)
            row.refuse("mda", round + "the coverage \"" + parts[1] +
                                  "\" is not a fraction from 0 to 1 (0.65 for 65 %)");
        HistoryRound r;
        r.month = when.absolute();
        r.coverage = parts[1];
        if (parts.size() == 3) r.drug = parts[2];
        // An equal month is refused as well as an earlier one, so the months rise strictly from
        // round to round.
        if (!rounds.empty() && r.month <= rounds.back().month)
            row.refuse("mda", round +
                                  "the rounds are in time order, one a month: it is not after " +
                                  year_month_text(rounds.back().month));
        rounds.push_back(std::move(r));
    }
    // Reached by a cell that holds nothing but separators, such as ";".
    if (rounds.empty()) row.refuse("mda", "no round (write \"none\" for a site without MDA)");
    return rounds;
}

// The prevalence, the examined, the year and the month are all required once a baseline is begun,
// as an empty cell fails their checks. The ages and the measure may be left out and then keep the
// defaults of SiteBaseline.
SiteBaseline read_baseline(const RowCells& row) {
    SiteBaseline b;
    const std::string text = row.get("baseline_prevalence");
    double p = 0.0;
    // A number above 1 and up to 100 looks like a percentage, so the message offers the fraction:
    // 45 is answered with "0.45 for 45 %". The text is parsed again there because the first parse
    // may be what failed.
    if (!parse_csv_real(text, p) || p < 0.0 || p > 1.0)
        row.refuse("baseline_prevalence",
                   "\"" + text + "\" is not a fraction from 0 to 1" +
                       (parse_csv_real(text, p) && p > 1.0 && p <= 100.0
                            ? " (a fraction: " + shortest(p / 100.0) + " for " + text + " %)"
                            : std::string()));
    b.prevalence = p;
    // The upper bound of 2^30 fits in 32 bits, and so does the number of positives derived from
    // it.
    b.examined =
        static_cast<std::int32_t>(row.whole("baseline_examined", 1, 1 << 30, "the examined"));
    b.year = static_cast<int>(row.whole("baseline_year", 0, 9999, "the year"));
    b.month = static_cast<int>(row.whole("baseline_month", 1, 12, "the month"));
    if (!row.get("baseline_age_start").empty())
        b.age_start = static_cast<int>(row.whole("baseline_age_start", 0, 10000, "the age"));
    if (!row.get("baseline_age_end").empty()) {
        b.age_end = static_cast<int>(row.whole("baseline_age_end", 1, 10000, "the age"));
        // A row without a start is compared with the default start.
        if (b.age_end <= b.age_start)
            row.refuse("baseline_age_end", "the ages end at " + std::to_string(b.age_end) +
                                               ", not after their start " +
                                               std::to_string(b.age_start));
    }
    const std::string measure = row.get("baseline_measure");
    if (measure == "antigen")
        b.measure = SurveyMeasure::antigen;
    else if (!measure.empty() && measure != "mf")
        row.refuse("baseline_measure", "\"" + measure + "\" is neither mf nor antigen");
    return b;
}

}  // namespace

// Rounds to the nearest whole number, halves up: 0.125 of 100 examined is 12.5 and gives 13. With
// a prevalence from 0 to 1 the result stays within 0 to examined.
std::int32_t SiteBaseline::positive() const {
    return static_cast<std::int32_t>(std::floor(prevalence * examined + 0.5));
}

// Writes the baseline as a survey data file of one row, so that it can be used where a site's own
// data file would be. An open age end becomes an empty cell. The positives are the rounded number:
// a prevalence of 0.125 among 200 examined ends the row with "200,25".
std::string SiteBaseline::data_file() const {
    std::string text = "year,month,age_start,age_end,sex,measure,examined,positive\n";
    text += std::to_string(year) + "," + std::to_string(month) + "," + std::to_string(age_start) +
            "," + (age_end == kNoAgeEnd ? std::string() : std::to_string(age_end)) + ",both," +
            measure_text(measure) + "," + std::to_string(examined) + "," +
            std::to_string(positive()) + "\n";
    return text;
}

// Columns count from 1, so a message reads "column 3 (data)".
std::string SiteTable::column(const std::string& name) const {
    const auto it = std::find(columns.begin(), columns.end(), name);
    return "column " + std::to_string(it - columns.begin() + 1) + " (" + name + ")";
}

// The name becomes part of a path: without separators, and without a leading '.', it can be
// neither "." nor ".." nor lead to another folder. The ranges are written out so that the answer
// does not depend on the locale. Scenario names go through this check too, with '.' refused
// altogether.
bool valid_site_id(const std::string& id) {
    if (id.empty() || id.size() > 100 || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

SiteTable read_site_table(const std::string& path) {
    SiteTable table;
    table.path = path;
    table.bytes = InputFile(path).bytes();
    const OverrideTable cells = read_override_table(path, kOwnColumns);
    // Set before the first refusal that names a column, since SiteTable::column searches this
    // list.
    table.columns = cells.columns;
    const std::string header = path + ":1: ";
    for (const char* required : {"iu_id", "run"})
        if (cells.column(required) < 0)
            throw Fatal(header + "the table has no column " + required +
                        " (a site's id, and its base run)\n");
    // The column's presence decides, even if all its cells are empty. Unlike in the scenarios'
    // file, vector-control fields may be set by name here.
    const bool has_mda = cells.column("mda") >= 0;
    for (const std::string& name : cells.field_columns()) {
        FieldName f;
        parse_field_name(name, f);
        if (has_mda && schedule_field(f.field) == ScheduleField::rounds)
            throw Fatal(header + table.column(name) +
                        ": the column mda gives the sites' rounds; a round's values cannot be "
                        "set besides\n");
    }
    // Maps an id to the line that gave it, so that a repeated id can be answered with the place of
    // the first.
    std::map<std::string, int> ids;
    for (std::size_t r = 0; r < cells.rows.size(); ++r) {
        const RowCells row{table, cells, r};
        SiteSpec site;
        site.line = row.line();
        site.id = row.get("iu_id");
        if (!valid_site_id(site.id))
            row.refuse("iu_id", "\"" + site.id +
                                    "\" cannot be a site's id, which names its folder: letters, "
                                    "digits, '_', '-' and '.' (not first), at most 100");
        if (const auto [it, fresh] = ids.emplace(site.id, site.line); !fresh)
            row.refuse("iu_id",
                       site.id + " is the id of the site of line " + std::to_string(it->second));
        if (row.get("run").empty()) row.refuse("run", "the site has no base run");
        site.control_file = beside(path, run_names(row.get("run")).control_file);
        {
            std::error_code ec;
            if (!fs::is_regular_file(site.control_file, ec))
                row.refuse("run", "no run-control file " + site.control_file);
        }
        // The four required cells decide whether a row has a baseline; an age or a measure by
        // itself does not make one.
        const bool baseline =
            !row.get("baseline_prevalence").empty() || !row.get("baseline_examined").empty() ||
            !row.get("baseline_year").empty() || !row.get("baseline_month").empty();
        if (!row.get("data").empty()) {
            if (baseline)
                row.refuse("data",
                           "the site has a data file and a baseline: give one of them (a "
                           "baseline is one survey of the data)");
            site.data_file = row.file("data", "survey data file");
        } else if (baseline) {
            site.baseline = read_baseline(row);
        } else {
            throw Fatal(path + ":" + std::to_string(site.line) + ": the site " + site.id +
                        " has no data: give a survey data file (data) or a baseline "
                        "(baseline_prevalence, baseline_examined, baseline_year, "
                        "baseline_month)\n");
        }
        if (!row.get("population").empty()) {
            // Called for its check alone, with the result unused: the override carries the cell's
            // text, and its origin names the population column for later messages.
            row.whole("population", 0, 1LL << 40, "the population");
            site.overrides.push_back({"initial_size", row.get("population"),
                                      path + ":" + std::to_string(site.line) + " (population)"});
        }
        const std::vector<Override> fields = cells.overrides(r);
        site.overrides.insert(site.overrides.end(), fields.begin(), fields.end());
        if (!row.get("mda").empty()) {
            // Tells a cell "none" from an empty one: both leave history empty, but "none" states
            // that the site had no rounds, while an empty cell says nothing about them.
            site.history_given = true;
            site.history = read_history(row, row.get("mda"));
        }
        if (!row.get("prior").empty()) site.prior_file = row.file("prior", "prior file");
        if (const std::string text = row.get("seed"); !text.empty()) {
            std::int32_t seed = 0;
            // parse_seed answers with the reason for a refusal, empty when the seed is good. An
            // empty cell leaves the site's seed unset.
            const std::string why = parse_seed(text, seed);
            if (!why.empty()) row.refuse("seed", why);
            site.seed = seed;
        }
        table.sites.push_back(std::move(site));
    }
    if (table.sites.empty()) throw Fatal(path + ": no site (only a header)\n");
    return table;
}

}  // namespace kes
