#include "tables/ensemble_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>

#include "common/fatal.h"
#include "common/kof_format.h"
#include "common/regular_file.h"
#include "tables/kof_reading.h"
#include "tables/long_rows.h"
#include "tables/programme_tables.h"
#include "tables/table_file.h"

namespace kes {

namespace fs = std::filesystem;

bool valid_scenario_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == ',' || c == '"' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

fs::path draw_base(const fs::path& dir, const std::string& scenario, std::size_t draw) {
    return dir / scenario / ("draw_" + std::to_string(draw));
}

void write_seeds_csv(const fs::path& dir, const EnsembleList& list) {
    TableFile table((dir / "seeds.csv").string());
    std::string& out = table.buffer();
    out += "scenario,draw,seed\n";
    for (const EnsembleScenario& s : list.scenarios)
        for (std::size_t i = 0; i < s.seed.size(); ++i)
            out += s.name + "," + std::to_string(i) + "," + std::to_string(s.seed[i]) + "\n";
    table.commit();
}

namespace {

bool parse_whole(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    return res.ec == std::errc() && res.ptr == end && !text.empty();
}

}  // namespace

EnsembleList read_seeds_csv(const fs::path& dir) {
    const std::string path = (dir / "seeds.csv").string();
    const std::string odd = not_regular_file(path);
    if (!odd.empty()) throw Fatal(path + " " + odd + "\n");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Fatal("cannot open " + path + ": " + dir.string() +
                    " is not an ensemble folder (kesmodel --draws makes one)\n");
    EnsembleList list;
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        throw Fatal(path + ":" + std::to_string(line_no) + ": " + what + "\n");
    };
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line_no == 1) {
            if (line != "scenario,draw,seed") fail("the header is not \"scenario,draw,seed\"");
            continue;
        }
        const std::size_t c1 = line.find(',');
        const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string::npos || line.find(',', c2 + 1) != std::string::npos)
            fail("\"" + line + "\" is not three fields scenario,draw,seed");
        const std::string name = line.substr(0, c1);
        std::int64_t draw = 0;
        std::int64_t seed = 0;
        if (!valid_scenario_name(name)) fail("\"" + name + "\" cannot be a scenario name");
        if (!parse_whole(line.substr(c1 + 1, c2 - c1 - 1), draw) || draw < 0)
            fail("the draw \"" + line.substr(c1 + 1, c2 - c1 - 1) + "\" is not a draw number");
        if (!parse_whole(line.substr(c2 + 1), seed) || seed == 0 || seed < INT32_MIN ||
            seed > INT32_MAX)
            fail("the seed \"" + line.substr(c2 + 1) + "\" is not a non-zero 32-bit integer");
        if (list.scenarios.empty() || list.scenarios.back().name != name) {
            for (const EnsembleScenario& s : list.scenarios)
                if (s.name == name) fail("the draws of " + name + " are not all together");
            if (!list.scenarios.empty() &&
                list.scenarios.back().seed.size() != list.scenarios.front().seed.size())
                fail("scenario " + list.scenarios.back().name + " has " +
                     std::to_string(list.scenarios.back().seed.size()) + " draws, " +
                     list.scenarios.front().name + " " +
                     std::to_string(list.scenarios.front().seed.size()));
            list.scenarios.push_back({name, {}});
        }
        EnsembleScenario& s = list.scenarios.back();
        if (static_cast<std::size_t>(draw) != s.seed.size())
            fail("draw " + std::to_string(draw) + " of " + name + " where draw " +
                 std::to_string(s.seed.size()) + " comes next");
        s.seed.push_back(static_cast<std::int32_t>(seed));
    }
    if (in.bad()) throw Fatal("cannot read " + path + "\n");
    if (line_no == 0) throw Fatal(path + " is empty\n");
    if (list.scenarios.empty()) throw Fatal(path + " names no draw\n");
    if (list.scenarios.back().seed.size() != list.scenarios.front().seed.size())
        throw Fatal(path + ": scenario " + list.scenarios.back().name + " has " +
                    std::to_string(list.scenarios.back().seed.size()) + " draws, " +
                    list.scenarios.front().name + " " +
                    std::to_string(list.scenarios.front().seed.size()) + "\n");
    return list;
}

double percentile(const std::vector<double>& sorted, int p_tenths) {
    const std::size_t n = sorted.size();
    const std::size_t h = (n - 1) * static_cast<std::size_t>(p_tenths);
    const std::size_t j = h / 1000;
    const std::size_t rest = h % 1000;
    if (rest == 0) return sorted[j];
    const double f = static_cast<double>(rest) / 1000.0;
    return sorted[j] + f * (sorted[j + 1] - sorted[j]);
}

namespace {

// The statistics of the distribution rows, in their order.
constexpr int kPercentiles[] = {25, 250, 500, 750, 975};
const char* const kPercentileNames[] = {"p2.5", "p25", "p50", "p75", "p97.5"};
constexpr int kStayShares[] = {50, 90, 95};

bool same_header(const CrudeHeader& a, const CrudeHeader& b) {
    return a.n_age_classes == b.n_age_classes && a.age_class_bound == b.age_class_bound &&
           a.std_weight == b.std_weight && a.n_mf_classes == b.n_mf_classes &&
           a.mf_class_bound == b.mf_class_bound;
}

// A total order for the sort, NaN (a damaged file only) last.
bool less_total(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// The three tables under construction; each becomes visible only when all of
// the ensemble is written.
struct Tables {
    TableFile draws, ntdmc, summary;
    explicit Tables(const fs::path& dir)
        : draws((dir / "draws.csv").string()),
          ntdmc((dir / "ntdmc.csv").string()),
          summary((dir / "summary.csv").string()) {}
};

std::string kof_path(const fs::path& dir, const std::string& scenario, std::size_t draw) {
    return draw_base(dir, scenario, draw).string() + ".kof";
}

// What the first pass over a scenario's draws keeps: the layout of draw 0,
// the survey times, and per draw and survey the whole-population counts.
struct ScenarioScan {
    CrudeHeader header;
    std::vector<std::int32_t> times;
    std::vector<std::vector<WholePopulation>> whole;  // [draw][survey]
};

// Pass 1: every draw read from start to end, checked against draw 0, and
// written to draws.csv.
ScenarioScan scan_draws(const fs::path& dir, const EnsembleScenario& scenario, TableFile& draws) {
    ScenarioScan scan;
    std::unique_ptr<LongLayout> layout;
    SurveyRecord record;
    std::vector<TableValue> values;
    std::string& out = draws.buffer();
    const std::string first = kof_path(dir, scenario.name, 0);
    for (std::size_t i = 0; i < scenario.seed.size(); ++i) {
        const std::string path = kof_path(dir, scenario.name, i);
        std::error_code ec;
        if (!fs::exists(path, ec))
            throw Fatal(path + " is missing: draw " + std::to_string(i) + " of " + scenario.name +
                        " (seed " + std::to_string(scenario.seed[i]) +
                        ") has not been run or did not finish\n");
        CrudeFile crude(path);
        if (i == 0) {
            scan.header = crude.header();
            layout = std::make_unique<LongLayout>(scan.header);
        } else if (!same_header(crude.header(), scan.header)) {
            throw Fatal(path + " does not belong with " + first +
                        ": their age or mf-count classes differ\n");
        }
        const std::string prefix =
            scenario.name + "," + std::to_string(i) + "," + std::to_string(scenario.seed[i]) + ",";
        std::vector<WholePopulation> whole;
        std::size_t k = 0;
        while (crude.next(record)) {
            if (i == 0) {
                scan.times.push_back(record.time);
            } else if (k >= scan.times.size() || record.time != scan.times[k]) {
                throw Fatal(path + " does not belong with " + first + ": its survey " +
                            std::to_string(k + 1) + " is at " + year_text(record.time) +
                            (k < scan.times.size() ? ", not " + year_text(scan.times[k]) : "") +
                            "\n");
            }
            whole.push_back(whole_population(scan.header, record));
            layout->values(record, values);
            const std::string row = prefix + year_text(record.time) + ",";
            for (std::size_t v = 0; v < values.size(); ++v) {
                out += row;
                out += layout->key(v);
                out += ',';
                append_value(out, values[v]);
                out += '\n';
            }
            draws.flush_if_full();
            ++k;
        }
        if (k != scan.times.size())
            throw Fatal(path + " does not belong with " + first + ": it holds " +
                        std::to_string(k) + " surveys, not " + std::to_string(scan.times.size()) +
                        "\n");
        scan.whole.push_back(std::move(whole));
    }
    return scan;
}

void append_row_start(std::string& out, const std::string& scenario, const std::string& year,
                      const std::string& key) {
    out += scenario;
    out += ',';
    out += year;
    out += ',';
    out += key;
    out += ',';
}

void append_share(std::string& out, std::size_t count, std::size_t total) {
    append_real(out, static_cast<double>(count) / static_cast<double>(total));
    out += '\n';
}

// Pass 2: survey by survey, the values of all draws side by side, for the
// wide table and the statistics. Only one survey of all draws is held at a
// time, so memory does not grow with the length of the run.
void write_survey_tables(const fs::path& dir, const EnsembleScenario& scenario,
                         const ScenarioScan& scan, Tables& tables) {
    const LongLayout layout(scan.header);
    const std::size_t n_draws = scenario.seed.size();
    const std::size_t n_keys = layout.size();
    const std::size_t n_surveys = scan.times.size();
    std::vector<TableValue> by_key(n_keys * n_draws);  // [key][draw]
    std::vector<TableValue> values;
    std::vector<double> sample;
    SurveyRecord record;
    std::string& wide = tables.ntdmc.buffer();
    std::string& sum = tables.summary.buffer();
    const std::string& name = scenario.name;

    // stays[i]: draw i is below 1 % from survey k to the end (k counting down).
    std::vector<std::size_t> stay_count(n_surveys, 0);
    {
        std::vector<bool> stays(n_draws, true);
        for (std::size_t k = n_surveys; k-- > 0;) {
            for (std::size_t i = 0; i < n_draws; ++i) {
                stays[i] = stays[i] && scan.whole[i][k].below_1pct();
                if (stays[i]) ++stay_count[k];
            }
        }
    }

    for (std::size_t k = 0; k < n_surveys; ++k) {
        for (std::size_t i = 0; i < n_draws; ++i) {
            CrudeFile crude(kof_path(dir, name, i), true);  // checked whole by the first pass
            crude.read(k, record);
            layout.values(record, values);
            for (std::size_t v = 0; v < n_keys; ++v) by_key[v * n_draws + i] = values[v];
        }
        const std::string year = year_text(scan.times[k]);
        for (std::size_t v = 0; v < n_keys; ++v) {
            const TableValue* draw_values = &by_key[v * n_draws];
            if (layout.sex(v) == kBothSexes) {
                append_row_start(wide, name, year, layout.key_without_sex(v));
                for (std::size_t i = 0; i < n_draws; ++i) {
                    if (i > 0) wide += ',';
                    append_value(wide, draw_values[i]);
                }
                wide += '\n';
            }
            sample.clear();
            double total = 0.0;
            for (std::size_t i = 0; i < n_draws; ++i) {
                if (draw_values[i].kind == TableValue::Kind::empty) continue;
                sample.push_back(draw_values[i].x);
                total += draw_values[i].x;
            }
            std::sort(sample.begin(), sample.end(), less_total);
            const std::string& key = layout.key(v);
            append_row_start(sum, name, year, key);
            sum += "draws,";
            sum += std::to_string(sample.size());
            sum += '\n';
            append_row_start(sum, name, year, key);
            sum += "mean,";
            if (!sample.empty()) append_real(sum, total / static_cast<double>(sample.size()));
            sum += '\n';
            for (std::size_t p = 0; p < std::size(kPercentiles); ++p) {
                append_row_start(sum, name, year, key);
                sum += kPercentileNames[p];
                sum += ',';
                if (!sample.empty()) append_real(sum, percentile(sample, kPercentiles[p]));
                sum += '\n';
            }
        }
        std::size_t below = 0, no_mf = 0, no_worms = 0;
        for (std::size_t i = 0; i < n_draws; ++i) {
            const WholePopulation& w = scan.whole[i][k];
            below += w.below_1pct() ? 1 : 0;
            no_mf += w.no_mf_positive() ? 1 : 0;
            no_worms += w.no_worms() ? 1 : 0;
        }
        append_row_start(sum, name, year, "both,0,,mf_prevalence");
        sum += "prob_below_1pct,";
        append_share(sum, below, n_draws);
        append_row_start(sum, name, year, "both,0,,mf_prevalence");
        sum += "prob_stays_below_1pct,";
        append_share(sum, stay_count[k], n_draws);
        append_row_start(sum, name, year, "both,0,,mf_positive");
        sum += "prob_zero,";
        append_share(sum, no_mf, n_draws);
        append_row_start(sum, name, year, "both,0,,with_worms");
        sum += "prob_zero,";
        append_share(sum, no_worms, n_draws);
        tables.ntdmc.flush_if_full();
        tables.summary.flush_if_full();
    }

    for (int share : kStayShares) {
        append_row_start(sum, name, "", "both,0,,mf_prevalence");
        sum += "first_year_" + std::to_string(share) + "pct_below_1pct,";
        for (std::size_t k = 0; k < n_surveys; ++k) {
            if (100 * stay_count[k] >= static_cast<std::size_t>(share) * n_draws) {
                sum += year_text(scan.times[k]);
                break;
            }
        }
        sum += '\n';
    }
}

}  // namespace

void write_ensemble_tables(const fs::path& dir, const EnsembleList& list) {
    Tables tables(dir);
    tables.draws.buffer() += "scenario,draw,seed,year,sex,age_start,age_end,measure,value\n";
    std::string& wide = tables.ntdmc.buffer();
    wide += "scenario,year_id,age_start,age_end,measure";
    for (std::size_t i = 0; i < list.draws(); ++i) wide += ",draw_" + std::to_string(i);
    wide += '\n';
    tables.summary.buffer() += "scenario,year,sex,age_start,age_end,measure,statistic,value\n";
    for (const EnsembleScenario& scenario : list.scenarios) {
        const ScenarioScan scan = scan_draws(dir, scenario, tables.draws);
        write_survey_tables(dir, scenario, scan, tables);
        write_programme_tables(dir, scenario, scan.times, scan.whole, tables.draws, tables.summary);
    }
    tables.draws.commit();
    tables.ntdmc.commit();
    tables.summary.commit();
}

}  // namespace kes
