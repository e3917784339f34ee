/*
 * Plans a sites run in memory: what each site will read is built and checked here, and nothing is
 * written. plan_sites reads the table, scenarios and command's priors once, then calls plan_site
 * for each row in the table's order. There a SiteMaker carries the base run and the site's rounds
 * from step to step: read_base fills what make_history needs, and both feed scenario_bytes. Each
 * run-control text made is read back through SiteMaker::read, so a bad value ends the planning
 * with a Fatal. The accepted bytes leave in SitePlan::inputs, named as they will be in the site's
 * input/.
 */
#include "sites/sites_plan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "calibration/survey_data.h"
#include "input/input_file.h"
#include "model/model.h"
#include "model/model_options.h"
#include "model/run.h"
#include "numerics/splitmix64.h"
#include "sampling/priors.h"
#include "sites/future_scenarios.h"
#include "sites/schedule.h"
#include "sites/site_table.h"
#include "state/branch_point.h"
#include "system/fatal.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// Messages that are no errors are passed over. The fixed text serves when errors were counted but
// none of the messages is marked as one.
std::string first_error(const InputTexts& texts) {
    for (const InputMessage& m : texts.messages)
        if (m.is_error) return m.text;
    return "an error";
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for bytes beyond
    // ASCII, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The shortest text that reads back as the same float.
std::string float_text(float v) {
    // Formatting as a float matters: 0.65f gives "0.65", where widening it to double first would
    // give a long tail of digits. The text goes into run-control files, so it should read as a
    // user would write it.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Lists the drugs for messages as "1 A, 2 B", counted from 1 like the numbers drug_number takes
// and returns.
std::string drugs_text(const DrugTable& drugs) {
    std::string text;
    for (std::size_t d = 0; d < drugs.drugs.size(); ++d)
        text += (text.empty() ? "" : ", ") + std::to_string(d + 1) + " " + drugs.drugs[d].name;
    return text;
}

// A site's runs are made and checked here; every message names the site.
struct SiteMaker {
    // The three references must outlive the maker. plan_site fills this struct by position, so a
    // field added or moved here must be matched there.
    const SiteSpec& row;
    const SiteTable& table;
    const FutureScenarios& futures;
    std::string where;  // "sites.csv:4 (site KE004): "

    // Once read_base has passed, files[0] is the run-control text, files[1] the parameter file and
    // files[2] the drug file; later code relies on these places.
    InputTexts base;
    RunInput base_input;
    // Months here are absolute, not counted from the run's start, so they compare directly with a
    // scenario's first month and with the surveys.
    std::vector<ScheduleRound> history;
    // The paths the parameter and drug files will have in the site's folder. They must be set
    // before the first call of read, which passes its texts under these names.
    NamedFileCopies copies;
    fs::path input_dir;

    [[noreturn]] void refuse(const std::string& why) const { throw Fatal(where + why + "\n"); }

    // The texts as a run of the site reads them, with the values set by
    // name; `what` names them in a message.
    InputTexts read(const std::string& control, const std::string& bytes,
                    const std::vector<Override>& overrides, RunInput& input,
                    const std::string& what) const {
        // The texts are handed over from memory under their future paths, since the site's folder
        // may not exist yet. Only the run-control text differs between calls; the other two are
        // the base run's.
        std::vector<InputBytes> files = {{control, bytes},
                                         {copies.parameter_file, base.files.at(1).bytes},
                                         {copies.drug_file, base.files.at(2).bytes}};
        InputTexts texts = read_input_texts(std::move(files), control, copies, &input);
        // Checked once without the overrides and again after them, so that an error in the text
        // itself is not blamed on a value set by name.
        if (texts.errors > 0) refuse(what + ": " + first_error(texts));
        if (!overrides.empty()) {
            try {
                texts = apply_overrides(texts, overrides, &input);
            } catch (const Fatal& e) {
                // The message of a Fatal ends in a line end; it is cut off because refuse adds its
                // own.
                refuse(what + ": " +
                       std::string(e.what()).substr(0, std::string(e.what()).size() - 1));
            }
            if (texts.errors > 0) refuse(what + ": " + first_error(texts));
        }
        return texts;
    }
};

// The base run, read as it is.
void read_base(SiteMaker& m) {
    m.base = read_input_texts(m.row.control_file, &m.base_input);
    if (m.base.errors > 0) m.refuse("the base run: " + first_error(m.base));
    // Later steps take files 1 and 2 by position, so a base run without both is refused here.
    if (m.base.files.size() != 3) m.refuse("the base run names no parameter and drug files");
}

// The site's rounds: its mda cell's, or the base run's own.
void make_history(SiteMaker& m) {
    const RunControl& run = m.base_input.run;
    if (!m.row.history_given) {
        // The base run counts its rounds from its start month: a round at 12 in a run starting in
        // month 1200 becomes month 1212. Coverage turns into text because that is how a
        // ScheduleRound carries it.
        for (std::size_t i = 0; i < run.round_month.size(); ++i)
            m.history.push_back({run.start_month + run.round_month[i],
                                 float_text(run.round_coverage[i]), run.round_drug[i]});
        return;
    }
    // Needed only when the table gives the rounds; a base run that keeps its own also keeps the
    // numbers its round_ages lines refer to.
    for (const ValuePlace& p : m.base.layouts.at(0).places())
        if (p.field == Field::round_ages_round)
            m.refuse("the base run " + m.row.control_file +
                     " has round_ages lines, which name rounds by their numbers: they cannot "
                     "hold for the site's own rounds (give the ages with treat_ages)");
    for (std::size_t i = 0; i < m.row.history.size(); ++i) {
        const HistoryRound& r = m.row.history[i];
        // An empty drug in the cell is no error: drug_number takes it as drug 1 if the file has
        // one. Zero means no match, and the Fatal is thrown directly so that it can name the
        // table's column and the round.
        const int drug = drug_number(m.base_input.drugs, r.drug);
        if (drug == 0)
            throw Fatal(m.table.path + ":" + std::to_string(m.row.line) + ": " +
                        m.table.column("mda") + ": round " + std::to_string(i + 1) + " (" +
                        year_month_text(r.month) + "): \"" + r.drug + "\" is no drug of " +
                        m.base.files[2].path + " (" + drugs_text(m.base_input.drugs) + ")\n");
        m.history.push_back({r.month, r.coverage, drug});
    }
}

// The scenario's rounds and vector control, as its run-control file holds them.
std::string scenario_bytes(const SiteMaker& m, const FutureScenario& s, const RunInput& history) {
    const RunControl& run = history.run;
    // The last month is inclusive: a run of 24 months from month 1200 ends in 1223. A negative
    // `until` means none was given, and a later one is cut to the run's end.
    const int last_month = run.start_month + run.n_months - 1;
    const int until = s.until >= 0 ? std::min(s.until, last_month) : last_month;
    std::vector<ScheduleRound> rounds;
    // The scenario takes over from its first month, so history rounds in that month or later are
    // dropped, even when the scenario stops treatment and adds none.
    for (const ScheduleRound& r : m.history)
        if (r.month < s.from) rounds.push_back(r);
    if (!s.stop) {
        // Points into `rounds` and is invalid after the first push_back below. Coverage, drug and
        // first month are therefore all worked out before the loop.
        const ScheduleRound* last = rounds.empty() ? nullptr : &rounds.back();
        std::string coverage = !s.coverage.empty() ? s.coverage
                               : last != nullptr   ? last->coverage
                                                   : std::string();
        int drug = last != nullptr ? last->drug : 1;
        if (!s.drug.empty()) {
            drug = drug_number(m.base_input.drugs, s.drug);
            if (drug == 0)
                throw Fatal(m.futures.path + ":" + std::to_string(s.line) + ": the drug \"" +
                            s.drug + "\" of the scenario " + s.name + " is no drug of " +
                            m.base.files[2].path + ", of the site " + m.row.id + " (" +
                            drugs_text(m.base_input.drugs) + ")\n");
        }
        // Empty when the scenario names no coverage and no earlier round is there to take it from;
        // then no rounds are added.
        if (!coverage.empty()) {
            int month = s.from;
            if (last != nullptr) {
                // Rounds up, so the new rounds keep the rhythm counted from the last kept one.
                // With the last round in month 100, an interval of 12 and a start at 107, steps is
                // (7 + 11) / 12 = 1 and the first round falls in 112, not 107. A start at 125
                // gives 3 steps and month 136. Without an earlier round the first is in the
                // starting month itself. The interval must be at least 1, for this division and
                // for the loop to end.
                const int steps = (s.from - last->month + s.interval - 1) / s.interval;
                month = last->month + steps * s.interval;
            }
            for (; month <= until; month += s.interval) rounds.push_back({month, coverage, drug});
        }
    }
    // No periods are passed when the scenario says nothing of vector control. An explicit 0 is
    // different: it goes on below and ends what was running.
    if (s.vector_control.empty()) return with_schedule(m.base, rounds, nullptr);
    std::vector<VectorControlPeriod> periods;
    // Periods that begin before the scenario are kept but end the month before it: one over months
    // 90 to 130 becomes 90 to 119 when the scenario starts in 120. Each is taken by value because
    // its end is changed.
    for (VectorControlPeriod p : vector_control_periods(m.base, m.base_input.run)) {
        if (p.first >= s.from) continue;
        p.last = std::min(p.last, s.from - 1);
        periods.push_back(std::move(p));
    }
    double percentage = 0.0;
    // The number only decides whether a period is added; the period itself carries the scenario's
    // own text.
    std::from_chars(s.vector_control.data(), s.vector_control.data() + s.vector_control.size(),
                    percentage);
    if (percentage > 0.0) periods.push_back({s.from, until, s.vector_control});
    return with_schedule(m.base, rounds, &periods);
}

// The steps depend on each other: the copies' paths come before the first read, the parsed history
// before the surveys and scenarios, and the last survey before the branch month. command_priors is
// null when the command gave no --prior, which is not the same as an empty list.
SitePlan plan_site(const SiteSpec& row, const SiteTable& table, const FutureScenarios& futures,
                   const SitesOptions& options, const fs::path& dir,
                   const std::vector<Prior>* command_priors,
                   const std::string& command_prior_bytes) {
    SiteMaker m{row,     table,
                futures, table.path + ":" + std::to_string(row.line) + " (site " + row.id + "): ",
                {},      {},
                {},      {},
                {}};
    read_base(m);
    make_history(m);

    SitePlan site;
    site.id = row.id;
    site.line = row.line;
    // A seed in the table wins. Otherwise it comes from the command's seed and the id alone, so
    // adding, removing or reordering rows leaves the other sites' seeds as they were.
    site.seed = row.seed ? *row.seed : site_seed(options.seed, row.id);
    site.overrides = row.overrides;
    m.input_dir = dir / "sites" / row.id / "input";
    site.parameter_name = fs::path(m.base_input.run.parameter_file).filename().string();
    site.drug_name = fs::path(m.base_input.run.drug_file).filename().string();
    // All the site's files lie side by side in one input/, under their bare names. Base files
    // a/x.txt and b/x.txt would both become x.txt, and one would overwrite the other.
    if (site.parameter_name == site.drug_name || site.parameter_name == kHistoryFile ||
        site.drug_name == kHistoryFile || site.parameter_name == kDataFile ||
        site.drug_name == kDataFile || site.parameter_name == kPriorFile ||
        site.drug_name == kPriorFile)
        m.refuse("the base run's parameter file " + m.base_input.run.parameter_file +
                 " and drug file " + m.base_input.run.drug_file +
                 " need names of their own in the site's folder (not each other's, nor " +
                 kHistoryFile + ", " + kDataFile + " or " + kPriorFile + ")");
    m.copies.parameter_file = (m.input_dir / site.parameter_name).string();
    m.copies.drug_file = (m.input_dir / site.drug_name).string();

    // The history, as the calibration reads it.
    const std::string history_path = (m.input_dir / kHistoryFile).string();
    // Without rounds of its own the site keeps the base run's text byte for byte; only given
    // rounds make a new one.
    const std::string history_bytes =
        m.row.history_given ? with_schedule(m.base, m.history, nullptr) : m.base.files[0].bytes;
    RunInput history;
    // Called for `history`, the parsed run with the site's values applied, which the survey check,
    // the branch point and the scenarios all use. The returned texts are not needed.
    m.read(history_path, history_bytes, site.overrides, history, "its history's run");
    // The same clash of names as above, now with the run-control files of the scenarios, which
    // share that folder.
    for (const auto& name : {site.parameter_name, site.drug_name})
        for (const FutureScenario& s : futures.scenarios)
            if (name == s.name + ".kif")
                m.refuse("the base run's file " + name + " has the name of the scenario " + s.name +
                         "'s run");

    // The data, checked against the history.
    SurveyData data;
    if (row.baseline) {
        const SiteBaseline& b = *row.baseline;
        data.path = (m.input_dir / kDataFile).string();
        data.bytes = b.data_file();
        data.header = {"year", "month",   "age_start", "age_end",
                       "sex",  "measure", "examined",  "positive"};
        SurveyGroup g;
        g.line = 2;
        g.year = b.year;
        g.month = b.month;
        g.age_start = b.age_start;
        g.age_end = b.age_end;
        g.measure = b.measure;
        g.examined = b.examined;
        g.positive = b.positive();
        data.groups.push_back(g);
    } else {
        data = read_survey_data(row.data_file);
    }
    try {
        check_survey_data(data, history, history_path);
    } catch (const Fatal& e) {
        const std::string why = e.what();
        m.refuse((row.baseline ? "its baseline survey, " : "its data, ") +
                 why.substr(0, why.size() - 1));
    }
    // Splits the site's time in two: up to this month the runs must agree with the history, and
    // scenarios may begin only after it.
    const int last_survey = data.last_month();

    // The priors: none set by name besides.
    std::vector<Prior> own;
    // A site's own prior file replaces the command's as a whole; the two are not merged. `own` is
    // declared outside the branch because `priors` may point to it until the end.
    const std::vector<Prior>* priors = command_priors;
    std::string prior_bytes = command_prior_bytes;
    if (!row.prior_file.empty()) {
        own = read_priors(row.prior_file);
        priors = &own;
        prior_bytes = InputFile(row.prior_file).bytes();
    }
    if (priors == nullptr)
        m.refuse(
            "the site has no priors: give --prior FILE, or the site's own in the column "
            "prior");
    // A field cannot be both fixed by name and left to the calibration, so a name found in both
    // lists is refused with the origin of each.
    for (const Prior& p : *priors)
        for (const Override& o : site.overrides)
            if (o.name == p.name)
                m.refuse(o.origin + " sets " + p.name + ", which " + p.origin +
                         " gives a prior: give one of them");
    if (std::none_of(priors->begin(), priors->end(), [](const Prior& p) { return p.varies(); }))
        m.refuse("the priors make no field vary: there is nothing to calibrate");

    Model calibrated;
    static_cast<RunInput&>(calibrated) = history;
    // Counted from the run's start: surveys up to month 1236 in a run starting in 1200 give 36.
    // Assigning through RunInput& fills just that part of the Model.
    const int branch = last_survey - history.run.start_month;
    const BranchPoint history_point = branch_point(calibrated, branch);

    site.inputs.push_back({kHistoryFile, history_bytes});
    for (const FutureScenario& s : futures.scenarios) {
        const std::string scenario =
            futures.path + ":" + std::to_string(s.line) + " (scenario " + s.name + ")";
        // The month of the last survey itself is refused too; the earliest start is the month
        // after it.
        if (s.from <= last_survey)
            m.refuse(scenario + " begins in " + year_month_text(s.from) +
                     ", and the site is calibrated to its surveys up to " +
                     year_month_text(last_survey) +
                     ": a scenario begins after the last survey of the data, from which it is "
                     "projected");
        // These bytes hold the schedule without the values set by name. Those are applied only to
        // the parsed run below, the site's first and then the scenario's.
        const std::string bytes = scenario_bytes(m, s, history);
        std::vector<Override> overrides = site.overrides;
        overrides.insert(overrides.end(), s.overrides.begin(), s.overrides.end());
        RunInput input;
        m.read((m.input_dir / (s.name + ".kif")).string(), bytes, overrides, input,
               "the run of " + scenario);
        Model projected;
        static_cast<RunInput&>(projected) = input;
        // Catches what the test of the starting month cannot, such as a scenario's value set by
        // name that already acts before the last survey. An empty text means that both runs agree
        // at the branch.
        const std::string difference =
            first_difference(history_point, branch_point(projected, branch), s.name, "the history");
        if (!difference.empty())
            m.refuse(scenario + " differs from the site's history before " +
                     year_month_text(last_survey) +
                     ", the last survey of its data, from which it is projected: " + difference);
        site.inputs.push_back({s.name + ".kif", bytes});
    }
    // The base run's files go in as read, and the data and priors are stored for each site even
    // when sites share them, so that its input/ holds everything it was planned from.
    site.inputs.push_back({site.parameter_name, m.base.files[1].bytes});
    site.inputs.push_back({site.drug_name, m.base.files[2].bytes});
    site.inputs.push_back({kDataFile, data.bytes});
    site.inputs.push_back({kPriorFile, prior_bytes});
    return site;
}

}  // namespace

// A folder given with --out is taken as it is. Otherwise it lies beside the table, whose name is
// cut at the first dot: runs/sites.v2.csv gives runs/sites.sites.
std::string sites_folder(const SitesOptions& options) {
    if (!options.out.empty()) return options.out;
    const fs::path table(options.table_file);
    std::string base = table.filename().string();
    base = base.substr(0, base.find('.'));
    return (table.parent_path() / (base + ".sites")).string();
}

// Depends on nothing but its two arguments. A change to any step gives other random numbers to
// every site without a seed in the table.
std::int32_t site_seed(std::int64_t base, const std::string& id) {
    std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, 64 bits
    // Read as unsigned char so that bytes above 127 are not sign-extended, which would make the
    // hash differ between platforms.
    for (const unsigned char c : id) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    const std::uint64_t z = splitmix64_mix(static_cast<std::uint64_t>(base) ^ h);
    // Folds the upper half into the lower and drops the top bit, so the value fits a non-negative
    // 32-bit integer: a fold of 0x80000005 becomes 5. Zero is turned into 1, which makes the range
    // 1 to 2147483647.
    const auto s = static_cast<std::int32_t>(((z >> 32) ^ (z & 0xFFFFFFFFull)) & 0x7FFFFFFFull);
    return s == 0 ? 1 : s;
}

// Gives the drug's number counted from 1, or 0 when none matches; callers must test for 0 and do
// the reporting. Empty text means the first drug.
int drug_number(const DrugTable& drugs, const std::string& text) {
    if (text.empty()) return drugs.n_drugs >= 1 ? 1 : 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Text of digits alone is a number and is not tried as a name. The limit of six digits
        // comes before stoi, which would throw on overflow; leading zeros count, so 000001 is drug
        // 1 but 0000001 is none.
        if (text.size() > 6) return 0;
        const int n = std::stoi(text);
        return n >= 1 && n <= drugs.n_drugs ? n : 0;
    }
    const std::string wanted = lower(text);
    for (std::size_t d = 0; d < drugs.drugs.size(); ++d) {
        const std::string name = lower(drugs.drugs[d].name);
        // A drug also answers to the short name in its last parentheses, in either case: "Drug A
        // (DA)" matches "drug a (da)" and "da". There open is 7 and close 10, so two characters
        // are taken. When several drugs match, the first wins.
        const std::size_t open = name.rfind('('), close = name.rfind(')');
        const bool short_name = open != std::string::npos && close != std::string::npos &&
                                close > open && name.substr(open + 1, close - open - 1) == wanted;
        if (name == wanted || short_name) return static_cast<int>(d) + 1;
    }
    return 0;
}

SitesPlan plan_sites(const SitesOptions& options) {
    SitesPlan plan;
    plan.options = options;
    // Refused before any file is read, since the draws are what a site's projection consists of.
    if (options.draws == 0) throw Fatal("a sites run projects each site: give --draws R\n");
    const SiteTable table = read_site_table(options.table_file);
    const FutureScenarios futures = read_future_scenarios(options.scenario_file);
    std::vector<Prior> command_priors;
    if (!options.prior_file.empty()) {
        command_priors = read_priors(options.prior_file);
        plan.prior_bytes = InputFile(options.prior_file).bytes();
    }
    plan.table_bytes = table.bytes;
    plan.scenario_bytes = futures.bytes;
    for (const FutureScenario& s : futures.scenarios) plan.scenarios.push_back(s.name);
    // Made absolute and without dots, because the path goes into the command lines of tasks.txt,
    // which may be run from another directory.
    plan.dir = fs::absolute(sites_folder(options)).lexically_normal();
    // The first site that fails ends the whole planning, so a plan that is returned has passed for
    // all its sites. The priors go as a pointer, null without --prior, so that plan_site can tell
    // whether the command gave any.
    for (const SiteSpec& row : table.sites)
        plan.sites.push_back(plan_site(row, table, futures, options, plan.dir,
                                       options.prior_file.empty() ? nullptr : &command_priors,
                                       plan.prior_bytes));
    return plan;
}

}  // namespace kes
