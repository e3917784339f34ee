/*
 * Relates the parameters that differ between an ensemble's draws to what the draws produced, by
 * partial rank correlation. The parameter sets are read once and reduced to the numeric columns
 * that vary; then, for each scenario, every draw's crude output and antigen side file is turned
 * into outcomes per survey. An outcome carries the indices of the draws that have a value, and
 * those indices pick the matching parameter values before the correlation, so draws without a
 * value drop out of both sides together. The table is committed after the last scenario.
 */
#include "tables/sensitivity_table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "numerics/rank_correlation.h"
#include "system/csv.h"
#include "system/fatal.h"
#include "tables/kof_reading.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// Carriage returns at line ends are removed and blank lines dropped, so a trailing empty line does
// not count as a row when the callers count or split lines.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fatal("cannot read " + path.string() + "\n");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The whole text must be one finite number: "1.5" passes, while "1.5x", "inf" and an empty field
// fail. On false, `value` may already have been overwritten, so callers must not use it.
bool number_of(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

// The fields that vary, with their values draw by draw.
struct Inputs {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;  // [field][draw]
};

// Checks each row against seeds.csv before its numbers are used, because later code finds a draw's
// parameters by position alone: values[j][i] must belong to draw i.
Inputs read_sets(const fs::path& path, const EnsembleList& list) {
    const std::vector<std::string> lines = lines_of(path);
    std::vector<std::string> header, fields;
    if (lines.empty() || !split_csv_line(lines[0], header) || header.size() < 2 ||
        header[0] != "draw" || header[1] != "seed")
        throw Fatal(path.string() + ":1: not a table of parameter sets (draw,seed,...)\n");
    const std::size_t draws = list.draws();
    if (lines.size() != draws + 1)
        throw Fatal(path.string() + " holds " + std::to_string(lines.size() - 1) +
                    " parameter sets, and seeds.csv " + std::to_string(draws) + " draws\n");
    // The draws' future seeds (a projection's) are no field either.
    const std::size_t own = header.size() > 2 && header[2] == "future_seed" ? 3 : 2;
    std::vector<std::vector<double>> columns(header.size() - own, std::vector<double>(draws));
    // A column stays numeric only while every draw's field parses; after the first failure its
    // remaining fields are not parsed, and the column is left out below.
    std::vector<bool> numeric(columns.size(), true);
    for (std::size_t i = 0; i < draws; ++i) {
        const std::string where = path.string() + ":" + std::to_string(i + 2) + ": ";
        if (!split_csv_line(lines[i + 1], fields) || fields.size() != header.size())
            throw Fatal(where + "not a row of " + std::to_string(header.size()) + " fields\n");
        const std::int32_t seed = list.scenarios.front().seed[i];
        if (fields[0] != std::to_string(i) || fields[1] != std::to_string(seed))
            throw Fatal(where + "not draw " + std::to_string(i) + " with seed " +
                        std::to_string(seed) + " of seeds.csv\n");
        for (std::size_t c = 0; c < columns.size(); ++c)
            numeric[c] = numeric[c] && number_of(fields[c + own], columns[c][i]);
    }
    Inputs inputs;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // A column that is constant over the draws has no ranks to correlate, so it gets no rows
        // at all; with no draws there is no first value to compare with.
        if (!numeric[c] || draws == 0) continue;
        bool varies = false;
        for (const double v : columns[c]) varies = varies || v != columns[c][0];
        if (!varies) continue;
        inputs.names.push_back(header[c + own]);
        inputs.values.push_back(columns[c]);
    }
    return inputs;
}

// An outcome of the draws at one survey: the draws that have it, and its value.
struct Outcome {
    std::string year;
    std::vector<std::size_t> draws;
    std::vector<double> values;
};

// Adds one row per survey and varying field. All fields of a survey go to prcc together, since
// each partial correlation is adjusted for the others.
void add_rows(std::string& out, const std::string& scenario, const char* name,
              const std::vector<Outcome>& outcomes, const Inputs& inputs) {
    for (const Outcome& o : outcomes) {
        std::vector<std::vector<double>> x(inputs.values.size());
        // Keeps x[j] in step with o.values. If the outcome has draws 0, 2 and 3, x[j] holds field
        // j's values of draws 0, 2 and 3 in that order.
        for (std::size_t j = 0; j < x.size(); ++j)
            for (const std::size_t i : o.draws) x[j].push_back(inputs.values[j][i]);
        const std::vector<PartialCorrelation> r = prcc(x, o.values);
        for (std::size_t j = 0; j < inputs.names.size(); ++j) {
            out += csv_field(scenario) + "," + o.year + "," + name + "," +
                   csv_field(inputs.names[j]) + "," + std::to_string(o.draws.size()) + ",";
            if (r[j].defined) {
                append_real(out, r[j].r);
                out += ",";
                append_real(out, r[j].p_value);
            } else {
                // With the comma already written after the draw count, this one leaves both the
                // coefficient and the p-value empty.
                out += ",";
            }
            out += "\n";
        }
    }
}

// Per antigen survey, the all-ages antigen prevalence of each draw that has one.
std::vector<Outcome> antigen_outcomes(const fs::path& dir, const EnsembleScenario& s) {
    std::vector<Outcome> outcomes;
    // Draw 0 decides for the scenario: without its side file there are no antigen outcomes, and
    // with it the side file of every other draw must be readable, as lines_of throws otherwise.
    if (!fs::exists(fs::path(draw_base(dir, s.name, 0).string() + ".ag.csv"))) return outcomes;
    std::map<std::string, std::size_t> index;
    std::vector<std::string> f;
    for (std::size_t i = 0; i < s.seed.size(); ++i) {
        const fs::path path = draw_base(dir, s.name, i).string() + ".ag.csv";
        for (const std::string& line : lines_of(path)) {
            // Keeps only the prevalence rows of both sexes from age 0 with an open upper age,
            // which covers all ages; this also skips the header line.
            if (!split_csv_line(line, f) || f.size() != 7 || f[2] != "both" || f[3] != "0" ||
                !f[4].empty() || f[5] != "antigen_prevalence")
                continue;
            // The index maps a survey's year text to its place in `outcomes`, so surveys keep the
            // order in which they first appear. A survey is added before its value is parsed, and
            // so still gets rows, with 0 draws, when no draw has a number there.
            const auto [it, added] = index.emplace(f[1], outcomes.size());
            if (added) outcomes.push_back({f[1], {}, {}});
            double v = 0.0;
            if (!number_of(f[6], v)) continue;
            outcomes[it->second].draws.push_back(i);
            outcomes[it->second].values.push_back(v);
        }
    }
    return outcomes;
}

}  // namespace

void write_sensitivity_table(const fs::path& dir, const EnsembleList& list) {
    const fs::path sets = dir / "parameter_sets.csv";
    std::error_code ec;
    if (!fs::exists(sets, ec) || list.scenarios.empty()) return;
    const Inputs inputs = read_sets(sets, list);
    TableFile table((dir / "sensitivity.csv").string(), LinkRule::refuse);
    std::string& out = table.buffer();
    out += "scenario,year,outcome,field,draws,prcc,p_value\n";
    for (const EnsembleScenario& s : list.scenarios) {
        std::vector<Outcome> mf, stays;
        std::vector<std::vector<bool>> below;  // [survey][draw]
        for (std::size_t i = 0; i < s.seed.size(); ++i) {
            CrudeFile crude(draw_base(dir, s.name, i).string() + ".kof");
            SurveyRecord record;
            for (std::size_t k = 0; crude.next(record); ++k) {
                // The lists grow as surveys are met, so k is a survey's position in its file and
                // the same k in different draws is taken as the same survey. A new row of `below`
                // starts false for every draw.
                if (k >= mf.size()) {
                    mf.push_back({year_text(record.time), {}, {}});
                    below.emplace_back(s.seed.size(), false);
                }
                const WholePopulation w = whole_population(crude.header(), record);
                // Stored before the check for examined people, because the stays outcome uses
                // every draw, while the prevalence would divide by zero when nobody was examined.
                below[k][i] = w.below_1pct();
                if (w.examined == 0) continue;
                mf[k].draws.push_back(i);
                mf[k].values.push_back(static_cast<double>(w.mf_positive) / w.examined);
            }
        }
        // Below 1 % from survey k to the end.
        std::vector<bool> stay(s.seed.size(), true);
        stays.resize(mf.size());
        // Running backwards lets `stay` carry the answer for all later surveys. A draw that is
        // below at surveys 1 and 3 but not at 0 and 2 of four gets 0, 0, 0, 1.
        for (std::size_t k = mf.size(); k-- > 0;) {
            stays[k].year = mf[k].year;
            for (std::size_t i = 0; i < s.seed.size(); ++i) {
                stay[i] = stay[i] && below[k][i];
                stays[k].draws.push_back(i);
                stays[k].values.push_back(stay[i] ? 1.0 : 0.0);
            }
        }
        add_rows(out, s.name, "mf_prevalence", mf, inputs);
        add_rows(out, s.name, "mf_stays_below_1pct", stays, inputs);
        add_rows(out, s.name, "antigen_prevalence", antigen_outcomes(dir, s), inputs);
        table.flush_if_full();
    }
    table.commit();
}

}  // namespace kes
