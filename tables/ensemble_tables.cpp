#include "tables/ensemble_tables.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "format/kof_format.h"
#include "system/fatal.h"
#include "system/regular_file.h"
#include "tables/cell_rows.h"
#include "tables/kof_reading.h"
#include "tables/long_rows.h"
#include "tables/ordered_work.h"
#include "tables/programme_tables.h"
#include "tables/sensitivity_table.h"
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
    TableFile table((dir / "seeds.csv").string(), LinkRule::refuse);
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
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in && errno != 0 && errno != ENOENT && errno != ENOTDIR)
        throw Fatal("cannot open " + path + ": " + std::strerror(errno) + "\n");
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

// The tables under construction (those chosen); each becomes visible only
// when all of the ensemble is written.
struct Tables {
    std::unique_ptr<TableFile> draws, cells, ntdmc, summary;
    Tables(const fs::path& dir, const TableChoice& choice, unsigned jobs) {
        const auto open = [&](EnsembleTable t) -> std::unique_ptr<TableFile> {
            if (!choice.wants(t)) return nullptr;
            return std::make_unique<TableFile>((dir / table_file_name(t, choice[t])).string(),
                                               LinkRule::refuse, choice[t] == TableForm::gzip,
                                               jobs);
        };
        draws = open(EnsembleTable::draws);
        cells = open(EnsembleTable::cells);
        ntdmc = open(EnsembleTable::ntdmc);
        summary = open(EnsembleTable::summary);
    }
};

std::string kof_path(const fs::path& dir, const std::string& scenario, std::size_t draw) {
    return draw_base(dir, scenario, draw).string() + ".kof";
}

// What the first pass over a scenario's draws keeps: the layout of draw 0,
// the survey times, and per draw and survey the whole-population counts;
// for cells.csv, draw 0's side files and antigen cells.
struct ScenarioScan {
    CrudeHeader header;
    std::vector<std::int32_t> times;
    std::vector<std::vector<WholePopulation>> whole;  // [draw][survey]
    ProgrammeFiles files;
    std::vector<AntigenCell> antigen_cells;
};

// What the first pass makes of the scenario's draws: the tables' rows that
// are made draw by draw, and the cells' layout when cells.csv is made.
struct DrawRows {
    bool draws = false;                 // rows of draws.csv
    const CellLayout* cells = nullptr;  // rows of cells.csv
    std::size_t scenario = 0;           // the scenario's index in the ensemble
};

// One draw read from start to end: its rows of draws.csv and cells.csv and
// its whole-population counts per survey.
struct DrawScan {
    std::string rows, cells;
    std::vector<WholePopulation> whole;
    std::vector<SurveyRecord> records;  // for cells.csv
    AntigenDraw antigen;
    DrawProgramme programme;
    bool opened = false;  // the file was there and its header read
};

// What makes draw i not belong with draw 0 of its scenario (at `path` and
// `first_path`), said the same whenever it is found.
[[noreturn]] void does_not_belong(const std::string& path, const std::string& first_path,
                                  const std::string& why) {
    throw Fatal(path + " does not belong with " + first_path + ": " + why + "\n");
}
[[noreturn]] void other_classes(const std::string& path, const std::string& first_path) {
    does_not_belong(path, first_path, "their age or mf-count classes differ");
}
// Its survey k (0-based) at `time` where draw 0 has `first_times`.
[[noreturn]] void other_survey_time(const std::string& path, const std::string& first_path,
                                    std::size_t k, std::int32_t time,
                                    const std::vector<std::int32_t>& first_times) {
    does_not_belong(path, first_path,
                    "its survey " + std::to_string(k + 1) + " is at " + year_text(time) +
                        (k < first_times.size() ? ", not " + year_text(first_times[k]) : ""));
}
[[noreturn]] void other_survey_count(const std::string& path, const std::string& first_path,
                                     std::size_t k, std::size_t first_count) {
    does_not_belong(
        path, first_path,
        "it holds " + std::to_string(k) + " surveys, not " + std::to_string(first_count));
}

// Opens the crude output file of draw i, naming the draw and its seed when it
// is not there.
std::unique_ptr<CrudeFile> open_draw(const fs::path& dir, const EnsembleScenario& scenario,
                                     std::size_t i) {
    const std::string path = kof_path(dir, scenario.name, i);
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw Fatal(path + " is missing: draw " + std::to_string(i) + " of " + scenario.name +
                    " (seed " + std::to_string(scenario.seed[i]) +
                    ") has not been run or did not finish\n");
    return std::make_unique<CrudeFile>(path);
}

// Reads draw i whole and checks it against draw 0 (`first`, whose header and
// times are known); for draw 0 itself (`first` null) puts its header and
// times into `zero`. Makes the draw's rows that `want` asks for.
void scan_draw(const fs::path& dir, const EnsembleScenario& scenario, std::size_t i,
               const ScenarioScan* first, const LongLayout* layout, ScenarioScan* zero,
               const DrawRows& want, DrawScan& result) {
    result.rows.clear();
    result.cells.clear();
    result.whole.clear();
    result.records.clear();
    result.opened = false;
    const std::string first_path = kof_path(dir, scenario.name, 0);
    const std::unique_ptr<CrudeFile> file = open_draw(dir, scenario, i);
    CrudeFile& crude = *file;
    const std::string& path = crude.path();
    result.opened = true;
    std::unique_ptr<LongLayout> own_layout;
    if (first == nullptr) {
        zero->header = crude.header();
        own_layout = std::make_unique<LongLayout>(zero->header);
        layout = own_layout.get();
    } else if (!same_header(crude.header(), first->header)) {
        other_classes(path, first_path);
    }
    const std::string prefix =
        scenario.name + "," + std::to_string(i) + "," + std::to_string(scenario.seed[i]) + ",";
    SurveyRecord record;
    std::vector<TableValue> values;
    std::string& out = result.rows;
    std::size_t k = 0;
    while (crude.next(record)) {
        if (first == nullptr) {
            zero->times.push_back(record.time);
        } else if (k >= first->times.size() || record.time != first->times[k]) {
            other_survey_time(path, first_path, k, record.time, first->times);
        }
        result.whole.push_back(whole_population(crude.header(), record));
        if (want.draws) {
            layout->values(record, values);
            const std::string row = prefix + year_text(record.time) + ",";
            for (std::size_t v = 0; v < values.size(); ++v) {
                out += row;
                out += layout->key(v);
                out += ',';
                append_value(out, values[v]);
                out += '\n';
            }
        }
        if (want.cells != nullptr) result.records.push_back(record);
        ++k;
    }
    if (first != nullptr && k != first->times.size())
        other_survey_count(path, first_path, k, first->times.size());
    if (want.cells == nullptr) return;

    // The draw's side files, checked against draw 0's.
    ScenarioScan* const scan = first == nullptr ? zero : nullptr;
    if (scan != nullptr) scan->files = programme_files(dir, scenario);
    const ProgrammeFiles& files = first == nullptr ? zero->files : first->files;
    if (i > 0) {
        check_side_file(dir, scenario, i, ".ag.csv", files.antigen);
        check_side_file(dir, scenario, i, ".tas.csv", files.tas);
        check_side_file(dir, scenario, i, ".mda.csv", files.rounds);
    }
    CellLayout::Draw draw;
    draw.prefix = scenario.name + "," + std::to_string(i) + ",";
    draw.records = &result.records;
    if (files.antigen) {
        read_antigen_draw(dir, scenario, i, scan != nullptr ? nullptr : &first->antigen_cells,
                          result.antigen);
        if (scan != nullptr) scan->antigen_cells = result.antigen.cells;
        draw.antigen_cells = scan != nullptr ? &scan->antigen_cells : &first->antigen_cells;
        draw.antigen = &result.antigen;
    }
    if (files.rounds || files.tas) {
        read_draw_programme(dir, scenario, i, files.rounds, files.tas, result.programme);
        draw.programme = &result.programme;
    }
    want.cells->append_rows(result.cells, want.scenario, draw);
}

// What the tables hold in flight at most: the pieces made ahead of the one
// being written, about this many bytes (and at least one piece per worker).
constexpr std::size_t kBytesInFlight = std::size_t{32} << 20;

std::size_t window_for(std::size_t piece_bytes, unsigned workers) {
    const std::size_t fit = kBytesInFlight / std::max<std::size_t>(piece_bytes, 1);
    return std::clamp<std::size_t>(fit, workers, 2 * std::size_t{workers});
}

// Pass 1: every draw read from start to end, checked against draw 0, and
// its rows written to draws.csv and cells.csv in draw order. Draw 0 comes
// first, as the others are checked against it; the others are read on the
// workers.
ScenarioScan scan_draws(const fs::path& dir, const EnsembleScenario& scenario, Tables& tables,
                        const DrawRows& want, unsigned jobs) {
    ScenarioScan scan;
    const std::size_t n_draws = scenario.seed.size();
    if (n_draws == 0) return scan;
    const auto use = [&](DrawScan& d) {
        if (tables.draws) tables.draws->append(d.rows);
        if (tables.cells) tables.cells->append(d.cells);
        scan.whole.push_back(std::move(d.whole));
    };
    DrawScan first;
    scan_draw(dir, scenario, 0, nullptr, nullptr, &scan, want, first);
    const std::size_t first_bytes = first.rows.size() + first.cells.size();
    scan.whole.reserve(n_draws);
    use(first);
    first = DrawScan{};

    // What the workers read: draw 0's layout, apart from what the writer fills.
    const ScenarioScan zero{scan.header, scan.times, {}, scan.files, scan.antigen_cells};
    const LongLayout layout(zero.header);
    const unsigned workers = worker_count(jobs, n_draws - 1);
    make_in_order<DrawScan>(
        n_draws - 1, jobs, window_for(first_bytes, workers),
        [&](std::size_t j, DrawScan& d) {
            scan_draw(dir, scenario, j + 1, &zero, &layout, nullptr, want, d);
        },
        [&](std::size_t, DrawScan& d) { use(d); });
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

// The rows of ntdmc.csv and summary.csv of a piece of one survey.
struct SurveyPiece {
    std::string wide, sum;
};

// Pass 2: survey by survey, the values of all draws side by side, for the
// wide table and the statistics. A piece is one survey's rows for a range of
// keys; the pieces are made on the workers and written in order, so that
// only a window of surveys is held at a time and memory does not grow with
// the length of the run.
void write_survey_tables(const fs::path& dir, const EnsembleScenario& scenario,
                         const ScenarioScan& scan, Tables& tables, const TableWork& work) {
    const bool want_wide = tables.ntdmc != nullptr;
    const bool want_sum = tables.summary != nullptr;
    const unsigned jobs = work.jobs;
    const LongLayout layout(scan.header);
    const std::size_t n_draws = scenario.seed.size();
    const std::size_t n_keys = layout.size();
    const std::size_t n_surveys = scan.times.size();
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

    // A survey's keys in ranges of about work.values_per_piece values of all
    // draws, each range a piece (and at least one key).
    const std::size_t keys_per_piece =
        std::max<std::size_t>(work.values_per_piece / std::max<std::size_t>(n_draws, 1), 1);
    const std::size_t pieces_per_survey =
        std::max<std::size_t>((n_keys + keys_per_piece - 1) / keys_per_piece, 1);

    const auto make = [&](std::size_t piece, SurveyPiece& out) {
        const std::size_t k = piece / pieces_per_survey;
        const std::size_t part = piece % pieces_per_survey;
        const std::size_t v0 = std::min(n_keys, part * keys_per_piece);
        const std::size_t v1 = std::min(n_keys, v0 + keys_per_piece);
        out.wide.clear();
        out.sum.clear();
        std::string& wide = out.wide;
        std::string& sum = out.sum;
        // The piece's values, [key - v0][draw]: a worker's own, kept from
        // piece to piece.
        thread_local std::vector<TableValue> by_key;
        by_key.assign((v1 - v0) * n_draws, TableValue{});
        std::vector<TableValue> values;
        std::vector<double> sample;
        SurveyRecord record;
        for (std::size_t i = 0; i < n_draws; ++i) {
            CrudeFile crude(kof_path(dir, name, i), true);  // checked whole by the first pass
            crude.read(k, record);
            layout.values(record, values);
            for (std::size_t v = v0; v < v1; ++v) by_key[(v - v0) * n_draws + i] = values[v];
        }
        const std::string year = year_text(scan.times[k]);
        for (std::size_t v = v0; v < v1; ++v) {
            const TableValue* draw_values = &by_key[(v - v0) * n_draws];
            if (want_wide && layout.sex(v) == kBothSexes) {
                append_row_start(wide, name, year, layout.key_without_sex(v));
                for (std::size_t i = 0; i < n_draws; ++i) {
                    if (i > 0) wide += ',';
                    append_value(wide, draw_values[i]);
                }
                wide += '\n';
            }
            if (!want_sum) continue;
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
        if (!want_sum || part + 1 < pieces_per_survey) return;
        // After the survey's last key: its probabilities.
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
    };
    const std::size_t n_pieces = n_surveys * pieces_per_survey;
    const unsigned workers = worker_count(jobs, n_pieces);
    // A piece's rows: about a summary and a wide row per key.
    const std::size_t piece_bytes = keys_per_piece * (8 * n_draws + 7 * 64);
    make_in_order<SurveyPiece>(n_pieces, jobs, window_for(piece_bytes, workers), make,
                               [&](std::size_t, SurveyPiece& piece) {
                                   if (want_wide) tables.ntdmc->append(piece.wide);
                                   if (want_sum) tables.summary->append(piece.sum);
                               });

    if (!want_sum) return;
    std::string& sum = tables.summary->buffer();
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

// The draw-0 headers and side files of every scenario, for the columns of
// cells.csv. A scenario whose draw 0 cannot be read yet is left to the first
// pass, which names the first damaged draw in draw order.
CellLayout cell_layout(const fs::path& dir, const EnsembleList& list) {
    std::vector<CrudeHeader> headers;
    std::vector<ProgrammeFiles> files;
    for (const EnsembleScenario& scenario : list.scenarios) {
        CrudeHeader header;
        if (!scenario.seed.empty()) {
            try {
                header = open_draw(dir, scenario, 0)->header();
            } catch (const Fatal&) {
            }
        }
        headers.push_back(std::move(header));
        files.push_back(programme_files(dir, scenario));
    }
    return CellLayout(headers, files);
}

// The tables' first lines.
void write_headers(Tables& tables, const EnsembleList& list, const CellLayout* cells) {
    if (tables.draws)
        tables.draws->buffer() += "scenario,draw,seed,year,sex,age_start,age_end,measure,value\n";
    if (tables.cells) tables.cells->buffer() += cells->header_line();
    if (tables.ntdmc) {
        std::string& wide = tables.ntdmc->buffer();
        wide += "scenario,year_id,age_start,age_end,measure";
        for (std::size_t i = 0; i < list.draws(); ++i) wide += ",draw_" + std::to_string(i);
        wide += '\n';
    }
    if (tables.summary)
        tables.summary->buffer() += "scenario,year,sex,age_start,age_end,measure,statistic,value\n";
}

// draws.csv and cells.csv, finished with the last scenario's first pass and
// programme rows, are closed (their data synced to the disk, which takes a
// while for a large table) on a thread of their own while the other two
// tables are made. A table takes its name only when all are whole.
class Closing {
public:
    void start(Tables& tables) {
        thread_ = std::jthread([&tables, this] {
            try {
                if (tables.draws) tables.draws->close();
                if (tables.cells) tables.cells->close();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    // Waits for it, then names every table.
    void commit(Tables& tables) {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        for (TableFile* table :
             {tables.draws.get(), tables.cells.get(), tables.ntdmc.get(), tables.summary.get()})
            if (table != nullptr) table->commit();
    }

private:
    std::exception_ptr failure_;
    std::jthread thread_;
};

// One draw read on the thread that ran it, before it is checked against
// draw 0 of its scenario: its own layout and times, its rows, and the
// failure met reading it, if any.
struct FedDraw {
    ScenarioScan own;
    DrawScan scan;
    std::exception_ptr failure;
};

// Checks a fed draw i > 0 against draw 0 as scan_draw does while it reads:
// the same failure, found in the same order.
void check_fed_draw(const fs::path& dir, const EnsembleScenario& scenario, std::size_t i,
                    const ScenarioScan& first, const FedDraw& d) {
    if (!d.scan.opened) std::rethrow_exception(d.failure);
    const std::string path = kof_path(dir, scenario.name, i);
    const std::string first_path = kof_path(dir, scenario.name, 0);
    if (!same_header(d.own.header, first.header)) other_classes(path, first_path);
    const std::vector<std::int32_t>& times = d.own.times;
    for (std::size_t k = 0; k < times.size(); ++k)
        if (k >= first.times.size() || times[k] != first.times[k])
            other_survey_time(path, first_path, k, times[k], first.times);
    if (d.failure) std::rethrow_exception(d.failure);
    if (times.size() != first.times.size())
        other_survey_count(path, first_path, times.size(), first.times.size());
}

}  // namespace

void write_ensemble_tables(const fs::path& dir, const EnsembleList& list, const TableChoice& choice,
                           const TableWork& work) {
    Tables tables(dir, choice, work.jobs);
    std::unique_ptr<CellLayout> cells;
    if (tables.cells) cells = std::make_unique<CellLayout>(cell_layout(dir, list));
    write_headers(tables, list, cells.get());
    Closing closing;
    for (std::size_t s = 0; s < list.scenarios.size(); ++s) {
        const EnsembleScenario& scenario = list.scenarios[s];
        const DrawRows want{tables.draws != nullptr, cells.get(), s};
        const ScenarioScan scan = scan_draws(dir, scenario, tables, want, work.jobs);
        std::string programme_summary;
        write_programme_tables(dir, scenario, scan.times, scan.whole, tables.draws.get(),
                               tables.summary ? &programme_summary : nullptr);
        if (s + 1 == list.scenarios.size()) closing.start(tables);
        if (tables.ntdmc || tables.summary) write_survey_tables(dir, scenario, scan, tables, work);
        if (tables.summary) tables.summary->append(programme_summary);
    }
    closing.commit(tables);
    // With parameter sets, the sensitivity of the outcomes to them.
    if (choice.any()) write_sensitivity_table(dir, list);
}

// The draws in the tables' order, scenario by scenario, draws ascending:
// draw i of scenario s is task s * R + i. `waiting` holds the draws read
// whose turn to be merged has not come; `merged` draws are in the tables.
struct EnsembleTableWriter::Work {
    fs::path dir;
    EnsembleList list;
    TableChoice choice;
    TableWork work;
    Tables tables;
    bool feeds;
    std::vector<ScenarioScan> scans;
    std::vector<std::string> programme_summary;

    std::mutex mutex;
    std::vector<std::unique_ptr<FedDraw>> waiting;
    std::vector<bool> fed;
    std::size_t merged = 0;
    std::exception_ptr failure;  // the first in the tables' order; nothing merges after it

    Work(const fs::path& d, const EnsembleList& l, const TableChoice& c, const TableWork& w)
        : dir(d),
          list(l),
          choice(c),
          work(w),
          tables(d, feeds_of(c) ? c : nothing(), w.jobs),
          feeds(feeds_of(c)) {
        scans.resize(list.scenarios.size());
        programme_summary.resize(list.scenarios.size());
        waiting.resize(list.scenarios.size() * list.draws());
        fed.assign(waiting.size(), false);
        if (feeds) write_headers(tables, list, nullptr);
    }

    static bool feeds_of(const TableChoice& c) { return !c.wants(EnsembleTable::cells); }
    // Without feeding, finish makes the tables as write_ensemble_tables.
    static TableChoice nothing() {
        TableChoice none;
        none.form.fill(TableForm::none);
        return none;
    }

    // Draw i of scenario s into the tables; with its scenario's last draw,
    // the scenario's programme rows.
    void merge(std::size_t s, std::size_t i, FedDraw& d) {
        const EnsembleScenario& scenario = list.scenarios[s];
        ScenarioScan& scan = scans[s];
        if (i == 0) {
            if (d.failure) std::rethrow_exception(d.failure);
            scan.header = d.own.header;
            scan.times = std::move(d.own.times);
            scan.whole.reserve(scenario.seed.size());
        } else {
            check_fed_draw(dir, scenario, i, scan, d);
        }
        if (tables.draws) tables.draws->append(d.scan.rows);
        scan.whole.push_back(std::move(d.scan.whole));
        if (i + 1 == scenario.seed.size())
            write_programme_tables(dir, scenario, scan.times, scan.whole, tables.draws.get(),
                                   tables.summary ? &programme_summary[s] : nullptr);
    }

    // Reads the draw, then merges every draw whose turn has come. A failure
    // (of the draw, of a table, of memory) waits in `failure` for finish.
    void draw_ended(std::size_t s, std::size_t i) noexcept {
        const std::size_t task = s * list.draws() + i;
        {
            std::lock_guard lock(mutex);
            if (failure || fed[task]) return;
            fed[task] = true;
        }
        std::unique_ptr<FedDraw> d;
        std::exception_ptr lost;
        try {
            d = std::make_unique<FedDraw>();
            try {
                const DrawRows want{tables.draws != nullptr, nullptr, s};
                scan_draw(dir, list.scenarios[s], i, nullptr, nullptr, &d->own, want, d->scan);
            } catch (...) {
                d->failure = std::current_exception();
            }
        } catch (...) {
            lost = std::current_exception();
        }
        std::lock_guard lock(mutex);
        if (lost) {
            if (!failure) failure = lost;
            return;
        }
        waiting[task] = std::move(d);
        while (!failure && merged < waiting.size() && waiting[merged]) {
            const std::unique_ptr<FedDraw> next = std::move(waiting[merged]);
            const std::size_t at = merged++;
            try {
                merge(at / list.draws(), at % list.draws(), *next);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    void finish() {
        if (!feeds) {
            write_ensemble_tables(dir, list, choice, work);
            return;
        }
        // Draws never fed are read here.
        for (std::size_t task = 0; task < waiting.size(); ++task)
            if (!fed[task]) draw_ended(task / list.draws(), task % list.draws());
        if (failure) std::rethrow_exception(failure);
        Closing closing;
        closing.start(tables);
        for (std::size_t s = 0; s < list.scenarios.size(); ++s) {
            if (tables.ntdmc || tables.summary)
                write_survey_tables(dir, list.scenarios[s], scans[s], tables, work);
            if (tables.summary) tables.summary->append(programme_summary[s]);
        }
        closing.commit(tables);
        if (choice.any()) write_sensitivity_table(dir, list);
    }
};

EnsembleTableWriter::EnsembleTableWriter(const fs::path& dir, const EnsembleList& list,
                                         const TableChoice& choice, const TableWork& work)
    : work_(std::make_unique<Work>(dir, list, choice, work)) {}

EnsembleTableWriter::~EnsembleTableWriter() = default;

bool EnsembleTableWriter::feeds(const TableChoice& choice) { return Work::feeds_of(choice); }

void EnsembleTableWriter::draw_ended(std::size_t scenario, std::size_t draw) noexcept {
    if (work_->feeds) work_->draw_ended(scenario, draw);
}

void EnsembleTableWriter::finish() { work_->finish(); }

}  // namespace kes
