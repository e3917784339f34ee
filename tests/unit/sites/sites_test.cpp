// A site's runs as the sites layer makes them: the history's rounds and a
// scenario's rounds and vector control from its date on, written into the
// base run's file and read back by the ordinary readers; drugs by number or
// name; the refusals of the sites table and the scenario file, with row and
// column.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/overrides.h"
#include "sites/sites_plan.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Built from the source directory given at compile time, so the tests do not depend on the working
// directory.
const fs::path kExample = fs::path(KES_SOURCE_DIR) / "examples/sites";

// One MDA round: its month in the count of ym, and its drug numbered from 1. The defaulted
// comparison is exact on the float, so expected coverages are written as float literals.
struct Round {
    int month;
    float coverage;
    int drug;
    bool operator==(const Round&) const = default;
};

// Both months are inclusive. The factor is what remains after the reduction: a period entered as
// 40 % has 0.6.
struct Period {
    int first, last;
    float factor;
    bool operator==(const Period&) const = default;
};

// Months on one continuous count, so that intervals are plain differences: October 2013 is 24165
// and April 2014 is 24171, six later.
int ym(int year, int month) { return 12 * year + month - 1; }

// The rounds and vector-control periods of a run-control file as the readers
// read it (with the example's parameter and drug files).
void read_schedule(const SitePlan& site, const std::string& file, std::vector<Round>& rounds,
                   std::vector<Period>& periods) {
    // The ASSERT macros return without a value, so a function using them must be void; the results
    // therefore go out through the two references. A failed assertion leaves this function but not
    // the calling test.
    std::string control;
    std::vector<InputBytes> files;
    for (const InputBytes& f : site.inputs)
        if (f.path == file) control = f.bytes;
    ASSERT_FALSE(control.empty()) << file;
    NamedFileCopies copies{"params.txt", "drugs.txt"};
    // The parameter and drug files are stored in the plan under the site's own names; here they
    // are passed on under the two names held in copies.
    for (const InputBytes& f : site.inputs) {
        if (f.path == site.parameter_name) files.push_back({"params.txt", f.bytes});
        if (f.path == site.drug_name) files.push_back({"drugs.txt", f.bytes});
    }
    files.insert(files.begin(), {file, control});
    RunInput input;
    const InputTexts texts = read_input_texts(files, file, copies, &input);
    ASSERT_EQ(texts.errors, 0) << file;
    const RunControl& run = input.run;
    // Callers reuse the same vectors from one file to the next, so the old entries have to go
    // first.
    rounds.clear();
    // The run holds months as offsets from its start; adding start_month brings them to the count
    // of ym, comparable between runs whatever their start.
    for (std::size_t i = 0; i < run.round_month.size(); ++i)
        rounds.push_back(
            {run.start_month + run.round_month[i], run.round_coverage[i], run.round_drug[i]});
    periods.clear();
    for (std::size_t i = 0; i < run.vc_start.size(); ++i)
        periods.push_back(
            {run.start_month + run.vc_start[i], run.start_month + run.vc_end[i], run.vc_factor[i]});
}

// A scratch copy of the example's inputs. One object can serve many plans, since plan writes both
// tables anew on each call.
struct Files {
    ScratchDir dir;
    // base_vc replaces the example's empty vector-control section and begins with its own count:
    // "1\n2005 1 2030 12 40\n" is one period from January 2005 to December 2030 at 40 %.
    explicit Files(const std::string& base_vc = "") {
        for (const char* f : {"sites_parameters.txt", "sites_drugs.txt", "priors.txt"})
            fs::copy_file(kExample / f, dir / f);
        std::ifstream in(kExample / "sites.kif");
        std::stringstream text;
        text << in.rdbuf();
        std::string kif = text.str();
        if (!base_vc.empty()) {
            const std::string none = "/ number of vector-control periods\n0\n";
            // The searched text must match the example file exactly. If it is not found, find
            // gives npos and replace throws std::out_of_range, so the tests cannot run on without
            // the period they asked for.
            kif.replace(kif.find(none), none.size(),
                        "/ number of vector-control periods\n" + base_vc);
        }
        dir.write("sites.kif", kif);
    }
    // Returns the plan, or lets the Fatal of a refusal through to the caller.
    SitesPlan plan(const std::string& table, const std::string& scenarios) const {
        dir.write("sites.csv", table);
        dir.write("scenarios.csv", scenarios);
        SitesOptions o;
        o.table_file = dir.file("sites.csv");
        o.scenario_file = dir.file("scenarios.csv");
        o.prior_file = dir.file("priors.txt");
        o.draws = 2;
        return plan_sites(o);
    }
};

// Eight columns, and their order matters: the refusals below name them by position, such as column
// 4 for baseline_prevalence and column 8 for mda.
const char* const kHeader =
    "iu_id,run,population,baseline_prevalence,baseline_examined,baseline_year,baseline_month,mda\n";

// A scenario's rounds continue the site's last round before its start, at
// whole intervals, to its end; stop leaves none; vector control cuts the
// base run's periods at the start and adds its own; the history before the
// start is kept in every scenario.
TEST(SiteRuns, ScenariosFromADateOnMakeTheirRoundsAndVectorControl) {
    const Files files("1\n2005 1 2030 12 40\n");
    // The three rounds of S1 give their drug as a short name, a number and a lower-case name. A
    // date without a month, such as 2014, means January of that year.
    const SitesPlan plan = files.plan(
        std::string(kHeader) +
            "S1,sites.kif,300,0.05,200,2008,7,2009/10:0.6:DA;2010/10:0.65:2;2012/4:0.7:ida\n"
            "S2,sites.kif,300,0.05,200,2008,7,none\n",
        "scenario,from,until,mda,coverage,drug,interval,vector_control\n"
        "continue,2014,2016/12,,,,,\n"
        "switch,2013/5,2015/12,,0.8,DA,6,\n"
        "stop,2014,,stop,,,,\n"
        "vc,2020/7,2024,,,,,75\n");
    // The plan is indexed below, so a missing site has to end the test.
    ASSERT_EQ(plan.sites.size(), 2u);
    std::vector<Round> rounds;
    std::vector<Period> periods;
    const Period base{ym(2005, 1), ym(2030, 12), 0.6f};
    const std::vector<Round> history = {
        {ym(2009, 10), 0.6f, 1}, {ym(2010, 10), 0.65f, 2}, {ym(2012, 4), 0.7f, 2}};

    read_schedule(plan.sites[0], "history.kif", rounds, periods);
    EXPECT_EQ(rounds, history);
    EXPECT_EQ(periods, std::vector<Period>{base});

    read_schedule(plan.sites[0], "continue.kif", rounds, periods);
    std::vector<Round> expected = history;
    // The last round was in April 2012. Yearly steps from it give April 2013, before the start in
    // 2014, so the first new round is April 2014 and the last April 2016. Blank coverage and drug
    // are taken from that last round: 0.7 and drug 2.
    for (const int y : {2014, 2015, 2016}) expected.push_back({ym(y, 4), 0.7f, 2});
    EXPECT_EQ(rounds, expected);
    EXPECT_EQ(periods, std::vector<Period>{base});

    read_schedule(plan.sites[0], "switch.kif", rounds, periods);
    expected = history;
    // Six-month steps from April 2012 keep their phase: October 2012 and April 2013 fall before
    // the start in May 2013, so rounds begin in October 2013, not at the start itself. The next
    // after October 2015 would be April 2016, past the end.
    for (const int m : {ym(2013, 10), ym(2014, 4), ym(2014, 10), ym(2015, 4), ym(2015, 10)})
        expected.push_back({m, 0.8f, 1});
    EXPECT_EQ(rounds, expected);

    read_schedule(plan.sites[0], "stop.kif", rounds, periods);
    EXPECT_EQ(rounds, history);

    read_schedule(plan.sites[0], "vc.kif", rounds, periods);
    // The base period ends in June 2020, the month before the scenario's start, and does not
    // resume after the scenario's own ends in January 2024, though it first ran to 2030. A
    // reduction of 75 % leaves the factor 0.25.
    const std::vector<Period> cut = {{ym(2005, 1), ym(2020, 6), 0.6f},
                                     {ym(2020, 7), ym(2024, 1), 0.25f}};
    EXPECT_EQ(periods, cut);

    // A site without rounds continues with none, and takes the first drug
    // when a scenario gives a coverage.
    read_schedule(plan.sites[1], "continue.kif", rounds, periods);
    EXPECT_TRUE(rounds.empty());
    read_schedule(plan.sites[1], "switch.kif", rounds, periods);
    // With no earlier round to continue, the first falls on the start, May 2013; six-month steps
    // up to December 2015 then give May and November of three years, six rounds.
    ASSERT_EQ(rounds.size(), 6u);
    EXPECT_EQ(rounds.front(), (Round{ym(2013, 5), 0.8f, 1}));
}

// Numbers count from 1, and 0 means no such drug. A name matches as the full name or as the short
// form in its parentheses, whatever the case.
TEST(SiteRuns, DrugsByNumberOrName) {
    DrugTable drugs;
    drugs.n_drugs = 2;
    drugs.drugs.resize(2);
    drugs.drugs[0].name = "DEC + albendazole (DA)";
    drugs.drugs[1].name = "ivermectin + DEC + albendazole (IDA)";
    struct Case {
        const char* text;
        int drug;
    };
    // Empty text takes drug 1, and "3" is beyond the two drugs. Parts of a name do not match:
    // "(DA)" fails because the parentheses do not belong to the short form, and ALB is no short
    // form here.
    for (const Case c :
         {Case{"", 1}, Case{"2", 2}, Case{"3", 0}, Case{"0", 0}, Case{"IDA", 2}, Case{"ida", 2},
          Case{"da", 1}, Case{"DEC + albendazole (DA)", 1}, Case{"ALB", 0}, Case{"(DA)", 0}})
        EXPECT_EQ(drug_number(drugs, c.text), c.drug) << c.text;
}

// Every fault of the table and the scenarios is refused before anything is
// written, naming the file, its line and the column.
TEST(SiteRuns, BadTablesAndScenariosAreRefusedWithRowAndColumn) {
    const Files files;
    // Begins in 2021, well after the 2008 survey, so that a case using it fails by its table
    // alone.
    const std::string good_scenarios = "scenario,from\ncontinue,2021\n";
    // A valid site row. Repeated, it makes the duplicate id; used once, it leaves the scenario
    // file as the source of the refusal.
    const std::string row = "S1,sites.kif,300,0.05,200,2008,7,2009/10:0.6:DA\n";
    // The message is a part that must occur in the refusal, so it may stop where a file path or
    // further detail follows.
    struct Case {
        std::string table, scenarios, message;
    };
    const Case cases[] = {
        {std::string(kHeader) + "S1,sites.kif,300,5,200,2008,7,none\n", good_scenarios,
         "sites.csv:2: column 4 (baseline_prevalence): \"5\" is not a fraction from 0 to 1 (a "
         "fraction: 0.05 for 5 %)"},
        {std::string(kHeader) + "S1,sites.kif,300,0.05,200,2008,13,none\n", good_scenarios,
         "sites.csv:2: column 7 (baseline_month): the month 13 is outside 1 to 12"},
        {std::string(kHeader) + "S1,sites.kif,300,0.05,200,2008,7,2009/10:1.5:DA\n", good_scenarios,
         "sites.csv:2: column 8 (mda): round 1 (\"2009/10:1.5:DA\"): the coverage \"1.5\" is not "
         "a fraction from 0 to 1"},
        {std::string(kHeader) + "S1,sites.kif,300,0.05,200,2008,7,2010/10:0.6;2009/10:0.6\n",
         good_scenarios,
         "sites.csv:2: column 8 (mda): round 2 (\"2009/10:0.6\"): the rounds are "
         "in time order, one a month: it is not after 2010/10"},
        {std::string(kHeader) + "S1,sites.kif,300,0.05,200,2008,7,2009/10:0.6:MOX\n",
         good_scenarios, "sites.csv:2: column 8 (mda): round 1 (2009/10): \"MOX\" is no drug of"},
        {std::string(kHeader) + row + row, good_scenarios,
         "sites.csv:3: column 1 (iu_id): S1 is the id of the site of line 2"},
        {std::string(kHeader) + "S/1,sites.kif,300,0.05,200,2008,7,none\n", good_scenarios,
         "sites.csv:2: column 1 (iu_id): \"S/1\" cannot be a site's id"},
        {std::string(kHeader) + "S1,other.kif,300,0.05,200,2008,7,none\n", good_scenarios,
         "sites.csv:2: column 2 (run): no run-control file"},
        {std::string(kHeader) + "S1,sites.kif,300,0.05,200,2008,6,none\n", good_scenarios,
         "sites.csv:2 (site S1): its baseline survey, "},
        {std::string(kHeader) + "S1,sites.kif,300,,,,,none\n", good_scenarios,
         "sites.csv:2: the site S1 has no data"},
        {"iu_id,run,baseline_prevalance\nS1,sites.kif,0.05\n", good_scenarios,
         "sites.csv:1: column 3: unknown field \"baseline_prevalance\""},
        {"iu_id,run,mda,round_coverage\nS1,sites.kif,none,0.5\n", good_scenarios,
         "sites.csv:1: column 4 (round_coverage): the column mda gives the sites' rounds"},
        {std::string(kHeader) + "S1,sites.kif,300x,0.05,200,2008,7,none\n", good_scenarios,
         "sites.csv:2: column 3 (population): \"300x\" is not a whole number"},
        {"iu_id,run,population,baseline_prevalence,baseline_examined,baseline_year,"
         "baseline_month,biting_rate\nS1,sites.kif,300,0.05,200,2008,7,-3\n",
         good_scenarios, "sites.csv:2 (site S1): its history's run: sites.csv:2 (biting_rate)"},
        {std::string(kHeader) + row, "scenario,from\ncontinue,2008/7\n",
         "sites.csv:2 (site S1): scenarios.csv:2 (scenario continue) begins in 2008/07, and the "
         "site is calibrated to its surveys up to 2008/07"},
        {std::string(kHeader) + row, "scenario,from\nhistory,2021\n",
         "scenarios.csv:2: column 1 (scenario): \"history\" is the name of each site's own "
         "history"},
        {std::string(kHeader) + row, "scenario,from,round_coverage\nmore,2021,0.8\n",
         "scenarios.csv:1: column 3 (round_coverage): a scenario's rounds and vector control are "
         "given by its columns"},
        {std::string(kHeader) + row, "scenario,from,mda,coverage\nstop,2021,stop,0.5\n",
         "scenarios.csv:2: column 4 (coverage): the scenario stops MDA"},
        {std::string(kHeader) + row, "scenario,from,vector_control\nvc,2021,150\n",
         "scenarios.csv:2: column 3 (vector_control): \"150\" is not a percentage from 0 to 100"},
        {std::string(kHeader) + row, "scenario,from,until\nshort,2021,2020\n",
         "scenarios.csv:2: column 3 (until): 2020/01 is before the scenario's start, 2021/01"},
        {std::string(kHeader) + row, "scenario,from,drug\nswitch,2021,MOX\n",
         "scenarios.csv:2: the drug \"MOX\" of the scenario switch is no drug of"},
    };
    for (const Case& c : cases) {
        try {
            files.plan(c.table, c.scenarios);
            // Reached when plan_sites returns normally; the rest of the cases still run.
            ADD_FAILURE() << "accepted: " << c.table << c.scenarios;
        } catch (const Fatal& e) {
            const std::string message = e.what();
            const std::string dir = files.dir.path() + "/";
            std::string shown = message;
            // The scratch directory differs between runs and may occur more than once in a
            // message, as where a site's row and a scenario's are both named, so every occurrence
            // is removed before the search.
            for (std::size_t at; (at = shown.find(dir)) != std::string::npos;)
                shown.erase(at, dir.size());
            EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace kes
