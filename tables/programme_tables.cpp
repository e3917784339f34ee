/*
 * Adds to the draws table and the summary what the side files of a scenario's draws hold: antigen
 * counts, rounds and TAS results. write_programme_tables settles which kinds of side file there
 * are and hands them to two writers, which read the draws in order, append a row per draw and key,
 * and then form distributions and probabilities across the draws. Draw 0 sets the pattern: later
 * draws must have the same kinds of file and, for antigen, the same keys in the same order. A
 * mismatch or a damaged row ends in Fatal. A null pointer leaves out either table.
 */
#include "tables/programme_tables.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "system/fatal.h"
#include "system/regular_file.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

// read_side_file compares the first line with the whole text and takes the number of fields from
// it. The readers below use fixed field numbers, so a column moved here must be moved there too.
constexpr const char* kAntigenHeader = "scenario,year,sex,age_start,age_end,measure,value";
constexpr const char* kTasHeader =
    "scenario,year,survey,test,age_start,age_end,eligible,tested,positive,cutoff,passed";
constexpr const char* kRoundsHeader =
    "scenario,year,round,drug,status,population,eligible,treated,coverage,effective";

// In thousandths, so that 2.5 % stays a whole number (25). The names below run in the same order.
constexpr int kPercentiles[] = {25, 250, 500, 750, 975};
const char* const kPercentileNames[] = {"p2.5", "p25", "p50", "p75", "p97.5"};

struct Row {
    std::vector<std::string> fields;
    int line = 0;
};

// The fields of one line of a comma-separated table, a field in double quotes
// with its inner quotes doubled.
std::vector<std::string> split_fields(const std::string& line) {
    // Starts with one empty field, so that an empty line gives one field and "a,b," gives three,
    // the last one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Within quotes a doubled quote stands for one, and the extra step passes its second
            // half; a lone quote ends the quoted part. Commas in between are plain text.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Does not return, so the code after a failed check may count on the check having held.
[[noreturn]] void damaged(const std::string& path, int line, const std::string& what) {
    throw Fatal(path + ":" + std::to_string(line) + ": " + what + "\n");
}

// The rows of a side file under its header, each with the number of fields
// of the header.
std::vector<Row> read_side_file(const std::string& path, const char* header) {
    const std::string odd = not_regular_file(path);
    if (!odd.empty()) throw Fatal(path + " " + odd + "\n");
    // Cleared first because the stream need not set errno, and a value left by an earlier call
    // would put a false reason in the message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Fatal("cannot open " + path + ": " +
                    (errno != 0 ? std::strerror(errno) : "it cannot be opened") + "\n");
    std::vector<Row> rows;
    std::string line;
    int number = 0;
    const std::size_t n_fields = split_fields(header).size();
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != header)
                damaged(path, 1, std::string("the header is not \"") + header + "\"");
            continue;
        }
        Row row{split_fields(line), number};
        // A blank line splits into one field and so fails here as well.
        if (row.fields.size() != n_fields)
            damaged(path, number,
                    "a row of " + std::to_string(row.fields.size()) + " fields, not " +
                        std::to_string(n_fields));
        rows.push_back(std::move(row));
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() tells the
    // error apart, so that part of a file is not taken for the whole.
    if (in.bad()) throw Fatal("cannot read " + path + "\n");
    // A header without rows is accepted and gives an empty result; only a file without a single
    // line fails.
    if (number == 0) throw Fatal(path + " is empty: its run did not finish\n");
    return rows;
}

// The whole text must be the number: "12x" stops short of the end and fails, as does a leading
// blank. "inf" and "nan" do pass, so callers check the range themselves.
bool parse_number(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    return !text.empty() && res.ec == std::errc() && res.ptr == end;
}

// The month of a `year` field ("2005.50" is July 2005): two decimals tell the
// months apart, so the nearest whole number of months is the month.
bool parse_month(const std::string& text, std::int32_t& month) {
    double year = 0.0;
    // The comparison is negated so that a NaN fails too. The bound keeps the months below 12
    // million, which fits the 32-bit result.
    if (!parse_number(text, year) || !(std::fabs(year) < 1e6)) return false;
    // "2000.08" gives 24000.96, which rounds to 24001, the month that year_text writes that way.
    month = static_cast<std::int32_t>(std::lround(year * 12.0));
    return true;
}

std::string side_path(const fs::path& dir, const std::string& scenario, std::size_t draw,
                      const char* extension) {
    return draw_base(dir, scenario, draw).string() + extension;
}

// A scenario without draws has none. With the error code, a path that cannot be looked up counts
// as absent and does not throw.
bool first_has_side_file(const fs::path& dir, const EnsembleScenario& s, const char* extension) {
    std::error_code ec;
    return !s.seed.empty() && fs::exists(side_path(dir, s.name, 0, extension), ec);
}

}  // namespace

// Passes when the draw has the file just as draw 0 does, or lacks it just as draw 0 does. Without
// this, files of later draws would go unread and unnoticed when draw 0 has none.
void check_side_file(const fs::path& dir, const EnsembleScenario& s, std::size_t draw,
                     const char* extension, bool first_has) {
    std::error_code ec;
    const std::string path = side_path(dir, s.name, draw, extension);
    if (fs::exists(path, ec) == first_has) return;
    throw Fatal(first_has
                    ? path + " is missing: draw 0 of " + s.name + " has one\n"
                    : path + " does not belong with draw 0 of " + s.name + ", which has none\n");
}

namespace {

// Whether the draws of the scenario have side files of this kind: as draw 0,
// every one of them.
bool all_or_none(const fs::path& dir, const EnsembleScenario& s, const char* extension) {
    const bool first = first_has_side_file(dir, s, extension);
    for (std::size_t i = 1; i < s.seed.size(); ++i) check_side_file(dir, s, i, extension, first);
    return first;
}

// The values of one key across the draws. Callers add to total with each value they push, since
// the mean is formed from total and the number of values.
struct Sample {
    std::vector<double> values;
    double total = 0.0;
};

void append_row_start(std::string& out, const std::string& scenario, const std::string& key) {
    out += scenario;
    out += ',';
    out += key;
    out += ',';
}

// The seven distribution rows of one key: draws, mean, the percentiles.
void append_distribution(std::string& out, const std::string& scenario, const std::string& key,
                         Sample& sample) {
    // Sorts the caller's sample in place for the percentiles, so its draw order is lost.
    std::sort(sample.values.begin(), sample.values.end());
    const std::size_t n = sample.values.size();
    append_row_start(out, scenario, key);
    out += "draws," + std::to_string(n) + "\n";
    append_row_start(out, scenario, key);
    out += "mean,";
    // With no values, as when a count is blank in all draws, the draws row reads 0 and the mean
    // and percentiles stay blank; the key keeps its seven rows.
    if (n > 0) append_real(out, sample.total / static_cast<double>(n));
    out += '\n';
    for (std::size_t p = 0; p < std::size(kPercentiles); ++p) {
        append_row_start(out, scenario, key);
        out += kPercentileNames[p];
        out += ',';
        if (n > 0) append_real(out, percentile(sample.values, kPercentiles[p]));
        out += '\n';
    }
}

// total must not be 0. The callers pass the number of draws, and write_programme_tables returns
// early when there are none.
void append_probability(std::string& out, const std::string& scenario, const std::string& key,
                        const char* statistic, std::size_t count, std::size_t total) {
    append_row_start(out, scenario, key);
    out += statistic;
    out += ',';
    append_real(out, static_cast<double>(count) / static_cast<double>(total));
    out += '\n';
}

// ---- Antigen counts.

const char* const kAntigenMeasures[3] = {"antigen_tested", "antigen_positive",
                                         "antigen_prevalence"};

}  // namespace

// ages already holds the comma between start and end. read_antigen_draw compares these texts, so a
// later draw must match draw 0 to the letter.
std::string AntigenCell::key(std::size_t measure) const {
    return year + "," + sex + "," + ages + "," + kAntigenMeasures[measure];
}

// With first_cells null, as for draw 0, the cells are taken from the file itself; otherwise the
// file must repeat first_cells key by key. The vectors of draw are cleared first, so one
// AntigenDraw can serve draw after draw.
void read_antigen_draw(const fs::path& dir, const EnsembleScenario& s, std::size_t i,
                       const std::vector<AntigenCell>* first_cells, AntigenDraw& draw) {
    draw.text.clear();
    draw.values.clear();
    draw.cells.clear();
    // For the first draw this refers to draw.cells and sees each cell as the loop adds it.
    // first_cells must not point to draw.cells, which has just been cleared.
    const std::vector<AntigenCell>& cells = first_cells != nullptr ? *first_cells : draw.cells;
    const std::string path = side_path(dir, s.name, i, ".ag.csv");
    const std::string first = side_path(dir, s.name, 0, ".ag.csv");
    const std::vector<Row> rows = read_side_file(path, kAntigenHeader);
    if (rows.size() % 3 != 0)
        throw Fatal(path + ": " + std::to_string(rows.size()) + " rows, not three for each cell\n");
    if (first_cells != nullptr && rows.size() != 3 * cells.size())
        throw Fatal(path + " does not belong with " + first + ": it holds " +
                    std::to_string(rows.size()) + " rows, not " + std::to_string(3 * cells.size()) +
                    "\n");
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::vector<std::string>& f = rows[k].fields;
        // Three rows make a cell: row 7 is measure 1, antigen_positive, of cell 2.
        const std::size_t c = k / 3, measure = k % 3;
        if (f[5] != kAntigenMeasures[measure])
            damaged(path, rows[k].line,
                    "the measure \"" + f[5] + "\" where " + kAntigenMeasures[measure] + " comes");
        // The cell is added at its first row, before the key check below reads cells[c]. In the
        // first draw that check then holds the other two rows to the same year, sex and ages.
        if (first_cells == nullptr && measure == 0) {
            AntigenCell cell{f[1], f[2], f[3] + "," + f[4], false, 0};
            if (!parse_month(cell.year, cell.month))
                damaged(path, rows[k].line, "the year \"" + cell.year + "\" is not a year");
            const AntigenCell* before = cells.empty() ? nullptr : &cells.back();
            // Marks the both-sexes cell that directly follows an open-ended one of the same year:
            // after "0,", the cell "6,7" is marked. The pointer before must be used ahead of the
            // push_back, which may move the cells.
            cell.tas_ages = cell.sex == "both" && before != nullptr && before->year == cell.year &&
                            before->sex == cell.sex && before->ages.ends_with(",");
            draw.cells.push_back(std::move(cell));
        }
        const std::string key = f[1] + "," + f[2] + "," + f[3] + "," + f[4] + "," + f[5];
        if (key != cells[c].key(measure))
            damaged(path, rows[k].line,
                    "\"" + key + "\" where " + first + " has \"" + cells[c].key(measure) + "\"");
        TableValue v;
        // A blank field stays of kind empty and is left out of the samples.
        if (!f[6].empty()) {
            if (!parse_number(f[6], v.x) || !std::isfinite(v.x) || v.x < 0)
                damaged(path, rows[k].line, "the value \"" + f[6] + "\" is not a count");
            v.kind = TableValue::Kind::real;
        }
        if (measure == 2) {
            // The prevalence is the share of the two counts before it, as the
            // run writes it: the compact tables leave it out and form it again.
            std::string share;
            // The two counts of this cell are the last values pushed, as the prevalence itself is
            // added only after this check.
            const TableValue& tested = draw.values[draw.values.size() - 2];
            const TableValue& positive = draw.values.back();
            if (tested.kind != TableValue::Kind::empty && tested.x > 0 &&
                positive.kind != TableValue::Kind::empty)
                append_real(share, positive.x / tested.x);
            // Compared as text: 3 positive of 40 must read 0.075, and 0.0750 fails. With nobody
            // tested or a blank count the field must be blank.
            if (share != f[6])
                damaged(path, rows[k].line,
                        "the antigen prevalence \"" + f[6] +
                            "\" is not antigen_positive / "
                            "antigen_tested (\"" +
                            share + "\")");
        }
        draw.values.push_back(v);
        draw.text.push_back(f[6]);
    }
}

namespace {

// The rows of the draws table go out file by file. The summary needs one key across all draws, so
// the values are gathered and used after the loop.
void write_antigen(const fs::path& dir, const EnsembleScenario& s, TableFile* draws,
                   std::string* summary) {
    const std::size_t n_draws = s.seed.size();
    std::vector<AntigenCell> cells;
    std::vector<TableValue> values;  // [draw][cell][measure]
    AntigenDraw draw;
    for (std::size_t i = 0; i < n_draws; ++i) {
        read_antigen_draw(dir, s, i, i == 0 ? nullptr : &cells, draw);
        // A copy, because the next read clears draw.cells while these are still compared with and
        // used for the keys.
        if (i == 0) cells = draw.cells;
        if (summary != nullptr) values.insert(values.end(), draw.values.begin(), draw.values.end());
        if (draws == nullptr) continue;
        const std::string prefix =
            s.name + "," + std::to_string(i) + "," + std::to_string(s.seed[i]) + ",";
        std::string& out = draws->buffer();
        for (std::size_t k = 0; k < draw.text.size(); ++k) {
            out += prefix;
            out += cells[k / 3].key(k % 3);
            out += ',';
            out += draw.text[k];
            out += '\n';
        }
        draws->flush_if_full();
    }
    if (summary == nullptr) return;

    std::string& sum = *summary;
    const std::size_t n_values = 3 * cells.size();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        for (std::size_t measure = 0; measure < 3; ++measure) {
            Sample sample;
            for (std::size_t i = 0; i < n_draws; ++i) {
                // read_antigen_draw has made sure that draws have equally many values. With 10
                // cells, measure 1 of cell 2 in draw 1 is at 30 + 6 + 1 = 37.
                const TableValue& v = values[i * n_values + 3 * c + measure];
                if (v.kind == TableValue::Kind::empty) continue;
                sample.values.push_back(v.x);
                sample.total += v.x;
            }
            append_distribution(sum, s.name, cells[c].key(measure), sample);
        }
        // After the last cell of a survey: below 2 % at the TAS ages.
        if (c + 1 < cells.size() && cells[c + 1].year == cells[c].year) continue;
        // Goes back from the last cell of the survey to the nearest one marked tas_ages; a survey
        // without one gets no row. t is tested before it is lowered, so cell 0 is reached without
        // wrapping.
        for (std::size_t t = c + 1; t-- > 0 && cells[t].year == cells[c].year;) {
            if (!cells[t].tas_ages) continue;
            std::size_t below = 0;
            for (std::size_t i = 0; i < n_draws; ++i) {
                const double tested = values[i * n_values + 3 * t].x;
                const double positive = values[i * n_values + 3 * t + 1].x;
                // Multiplied out to avoid a rounded division: 2 positive of 100 is not below, 2 of
                // 101 is. A draw with nobody tested counts as not below but stays in the total.
                below += tested > 0 && 50.0 * positive < tested ? 1 : 0;  // 100 p < 2 t
            }
            append_probability(sum, s.name, cells[t].key(2), "prob_below_2pct", below, n_draws);
            break;
        }
    }
}

// ---- Rounds and the stopping rule.

void read_rounds(const std::string& path, DrawProgramme& d) {
    // The months are kept in file order; find_restarts and before() do not need them sorted.
    for (const Row& r : read_side_file(path, kRoundsHeader)) {
        std::int32_t month = 0;
        if (!parse_month(r.fields[1], month))
            damaged(path, r.line, "the year \"" + r.fields[1] + "\" is not a year");
        if (r.fields[4] == "given")
            d.given.push_back(month);
        else if (r.fields[4] == "cancelled")
            d.cancelled.push_back(month);
        else
            damaged(path, r.line,
                    "the status \"" + r.fields[4] + "\" is neither given nor cancelled");
    }
}

void read_tas(const std::string& path, DrawProgramme& d) {
    for (const Row& r : read_side_file(path, kTasHeader)) {
        // Only a passed tas1 row is a stop. Other rows are skipped before their year is parsed.
        if (r.fields[2] != "tas1" || r.fields[10] != "1") continue;
        std::int32_t month = 0;
        if (!parse_month(r.fields[1], month))
            damaged(path, r.line, "the year \"" + r.fields[1] + "\" is not a year");
        d.stops.push_back(month);
    }
}

// Gives each stop the earliest given round after it, or -1 for none, at the same index. A stop at
// 120 with rounds at 120, 144 and 132 gets 132: a round in the month of the stop is no restart.
void find_restarts(DrawProgramme& d) {
    d.restarts.clear();
    for (const std::int32_t stop : d.stops) {
        std::int32_t first = -1;
        for (const std::int32_t m : d.given)
            if (m > stop && (first < 0 || m < first)) first = m;
        d.restarts.push_back(first);
    }
}

// Strictly before, so an event in the month of a survey does not count at that survey.
std::size_t before(const std::vector<std::int32_t>& months, std::int32_t time) {
    return static_cast<std::size_t>(
        std::count_if(months.begin(), months.end(), [&](std::int32_t m) { return m < time; }));
}

}  // namespace

// Some stop lies before time and its restart does not. With a stop at 120 and a restart at 132,
// that stop holds at 121 to 132 and no longer at 133.
bool DrawProgramme::stopped_at(std::int32_t time) const {
    for (std::size_t k = 0; k < stops.size(); ++k)
        if (stops[k] < time && !(restarts[k] >= 0 && restarts[k] < time)) return true;
    return false;
}

std::size_t DrawProgramme::restarted_before(std::int32_t time) const {
    return static_cast<std::size_t>(std::count_if(
        restarts.begin(), restarts.end(), [&](std::int32_t m) { return m >= 0 && m < time; }));
}

std::int64_t DrawProgramme::rounds_given(std::int32_t time) const {
    return static_cast<std::int64_t>(before(given, time));
}

std::int64_t DrawProgramme::rounds_cancelled(std::int32_t time) const {
    return static_cast<std::int64_t>(before(cancelled, time));
}

void read_draw_programme(const fs::path& dir, const EnsembleScenario& s, std::size_t i, bool rounds,
                         bool tas, DrawProgramme& d) {
    // Reset first, because the readers append. find_restarts comes last, as it needs the stops and
    // the given rounds; without a rounds file each restart is -1 and a stop lasts.
    d = DrawProgramme{};
    if (rounds) read_rounds(side_path(dir, s.name, i, ".mda.csv"), d);
    if (tas) read_tas(side_path(dir, s.name, i, ".tas.csv"), d);
    find_restarts(d);
}

namespace {

void write_rounds_and_stop(const fs::path& dir, const EnsembleScenario& s, bool rounds, bool tas,
                           const std::vector<std::int32_t>& times,
                           const std::vector<std::vector<WholePopulation>>& whole, TableFile* draws,
                           std::string* summary) {
    const std::size_t n_draws = s.seed.size();
    // All draws are read ahead, since the summary goes survey by survey across them.
    std::vector<DrawProgramme> programme(n_draws);
    for (std::size_t i = 0; i < n_draws; ++i)
        read_draw_programme(dir, s, i, rounds, tas, programme[i]);
    std::vector<const ProgrammeMeasure*> measures;
    // A measure whose side file the scenario lacks gives no rows, where empty lists would give
    // misleading zeros.
    for (const ProgrammeMeasure& m : kProgrammeMeasures)
        if ((!m.needs_tas || tas) && (!m.needs_rounds || rounds)) measures.push_back(&m);

    for (std::size_t i = 0; draws != nullptr && i < n_draws; ++i) {
        std::string& out = draws->buffer();
        const std::string prefix =
            s.name + "," + std::to_string(i) + "," + std::to_string(s.seed[i]) + ",";
        for (const std::int32_t time : times) {
            for (const ProgrammeMeasure* m : measures) {
                // The measure points to a member function, called here on this draw. The key
                // stands for both sexes from age 0 with no upper age.
                out += prefix + year_text(time) + ",both,0,," + m->name + "," +
                       std::to_string((programme[i].*m->value)(time)) + "\n";
            }
        }
        draws->flush_if_full();
    }
    if (summary == nullptr) return;

    std::string& sum = *summary;
    // Not reset between surveys: a draw once marked stays marked, which relies on times running in
    // ascending order.
    std::vector<bool> resurged(n_draws, false);
    for (std::size_t k = 0; k < times.size(); ++k) {
        const std::string year = year_text(times[k]);
        for (const ProgrammeMeasure* m : measures) {
            Sample sample;
            for (std::size_t i = 0; i < n_draws; ++i) {
                const double v = static_cast<double>((programme[i].*m->value)(times[k]));
                sample.values.push_back(v);
                sample.total += v;
            }
            append_distribution(sum, s.name, year + ",both,0,," + m->name, sample);
        }
        if (tas) {
            // Resurgence: mf prevalence of at least 1 % at a survey while MDA
            // was stopped, in a draw that stopped MDA before this survey.
            std::size_t stopped = 0, resurgent = 0, restarted = 0;
            for (std::size_t i = 0; i < n_draws; ++i) {
                const DrawProgramme& d = programme[i];
                const WholePopulation& w = whole[i][k];
                // below_1pct() is also false when nobody was examined, so without the test of
                // examined an empty survey would count as resurgence.
                if (d.stopped_at(times[k]) && w.examined > 0 && !w.below_1pct()) resurged[i] = true;
                stopped += d.stopped_at(times[k]) ? 1 : 0;
                resurgent += d.stopped_before(times[k]) && resurged[i] ? 1 : 0;
                restarted += d.restarted_before(times[k]) > 0 ? 1 : 0;
            }
            append_probability(sum, s.name, year + ",both,0,,mda_stopped", "prob_stopped", stopped,
                               n_draws);
            append_probability(sum, s.name, year + ",both,0,,mf_prevalence", "prob_resurged",
                               resurgent, n_draws);
            // Without rounds files no restart can be found, so the row is left out instead of
            // showing 0.
            if (rounds)
                append_probability(sum, s.name, year + ",both,0,,mda_restarted", "prob_restarted",
                                   restarted, n_draws);
        }
    }
}

}  // namespace

// Looks at draw 0 alone; that the other draws agree is checked by check_side_file.
ProgrammeFiles programme_files(const fs::path& dir, const EnsembleScenario& scenario) {
    return {first_has_side_file(dir, scenario, ".ag.csv"),
            first_has_side_file(dir, scenario, ".mda.csv"),
            first_has_side_file(dir, scenario, ".tas.csv")};
}

void write_programme_tables(const fs::path& dir, const EnsembleScenario& scenario,
                            const std::vector<std::int32_t>& times,
                            const std::vector<std::vector<WholePopulation>>& whole,
                            TableFile* draws, std::string* summary) {
    // Without draws the probabilities would divide by 0.
    if (scenario.seed.empty()) return;
    // All three kinds are checked before the first row is written, so a missing file is reported
    // before this scenario adds anything.
    const bool antigen = all_or_none(dir, scenario, ".ag.csv");
    const bool tas = all_or_none(dir, scenario, ".tas.csv");
    const bool rounds = all_or_none(dir, scenario, ".mda.csv");
    if (antigen) write_antigen(dir, scenario, draws, summary);
    // One writer takes both kinds, because a restart is a round from one file set against a stop
    // from the other.
    if (tas || rounds)
        write_rounds_and_stop(dir, scenario, rounds, tas, times, whole, draws, summary);
}

}  // namespace kes
