// Scenarios without copies of files, as processes: kesmodel --set in a run,
// a check, an ensemble and its task list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/process.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

// run_process changes to the scratch directory before it starts this program, so the file names
// the tests pass as arguments are relative to that directory.
const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

// Overwriting lets a test bring back the original files after edit_lines has changed them; without
// the option a second copy into the same directory would throw.
void copy_scenario(const fs::path& dir) {
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(kScenario / f, dir / f, fs::copy_options::overwrite_existing);
}

// A copy of the file with each of `lines` (from, to) replaced once.
void edit_lines(const fs::path& file,
                const std::vector<std::pair<std::string, std::string>>& lines) {
    // The file is edited in place. The replacements are made one after another in memory, each
    // seeing the earlier ones, and written once at the end.
    std::string text = read_file(file);
    for (const auto& [from, to] : lines) {
        // The newlines on both sides make this match whole lines only: "1000" does not match
        // inside "1000 5". The first line of a file has no newline before it and so cannot be
        // edited this way.
        const std::size_t at = text.find("\n" + from + "\n");
        // A failed ASSERT leaves this helper only: the file stays as it was and the calling test
        // goes on, to fail at its own comparison.
        ASSERT_NE(at, std::string::npos) << from;
        // at is the newline before the line, so at + 1 keeps it, and the length of `from` stops
        // short of the newline after it.
        text.replace(at + 1, from.size(), to);
    }
    write_file(file, text);
}

// kesmodel --set gives the crude output file of the run of the edited files,
// byte for byte, for values of all three files.
TEST(KesModelSet, TheRunIsTheRunOfTheEditedFiles) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // This run comes first, while the files still hold their original values; the edits below then
    // write the same four values into them.
    const test::ProcessResult set =
        run_process(kModel,
                    {"--seed", "7", "--out", "set", "--set", "round_coverage[2]=0.9", "--set",
                     "worm_lifespan_dist.mean=8", "--set", "kill_dist.mean[1]=0.6", "--set",
                     "biting_rate=1200", "golden"},
                    dir.path());
    ASSERT_EQ(set.exit_status, 0) << set.output;
    // The index counts from 1 and [2] is the round of 2002, whose coverage goes from 0.7 to 0.9.
    // In the other files the mean lifespan goes from 10 to 8, the biting rate from 1000 to 1200
    // and the first drug's mean kill from 0.55 to 0.6.
    edit_lines(dir / "golden.kif", {{"2002 1 0.7 2 0", "2002 1 0.9 2 0"}});
    edit_lines(dir / "golden_parameters.txt",
               {{"0 0 40 3 10 2 0 0 0", "0 0 40 3 8 2 0 0 0"}, {"1000", "1200"}});
    edit_lines(dir / "golden_drugs.txt", {{"0 0 1 5 0.55 5 1", "0 0 1 5 0.6 5 1"}});
    ASSERT_EQ(
        run_process(kModel, {"--seed", "7", "--out", "edited", "golden"}, dir.path()).exit_status,
        0);
    // The files are compared whole, so the output may carry neither the name given to --out nor a
    // trace of --set. EXPECT_TRUE keeps a mismatch from printing both files.
    EXPECT_TRUE(read_file(dir / "set.kof") == read_file(dir / "edited.kof"));
}

TEST(KesModelSet, AValueThatCannotBeSetIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    copy_scenario(dir.path());
    const test::ProcessResult r = run_process(
        kModel, {"--seed", "7", "--set", "round_coverage[5]=0.5", "golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    // Compared in full, so the refusal must be the only thing on standard output.
    EXPECT_EQ(r.output,
              "--set round_coverage[5]=0.5: golden.kif has round_coverage[1] to "
              "round_coverage[4]: [5] is past the end\n");
    // No --out is given, so the file looked for has the run's own name.
    EXPECT_FALSE(fs::exists(dir / "golden.kof"));

    // --check lists it with the file's own errors and warnings.
    const test::ProcessResult check =
        run_process(kModel, {"--check", "--set", "round_drug[1]=3", "golden"}, dir.path());
    // Here the index is good and the value is not: round 1 exists, but the drugs file has only
    // drugs 1 and 2. The message is searched for, not compared whole, since --check may list other
    // findings around it.
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(check.output.find("--set round_drug[1]=3: golden.kif:"), std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("drug 3 of round 1 outside 1..2 of golden_drugs.txt"),
              std::string::npos)
        << check.output;
}

// The draws of an ensemble with --set are the single runs with it; the
// folder's input/ holds the files as edited, from which its task lines run.
TEST(KesModelSet, AnEnsembleAndItsTaskListRunTheEditedFiles) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // Without an index, round_coverage sets the rounds of 2001, 2002 and 2003 alike, as the three
    // edits further down spell out.
    const std::vector<std::string> set = {"--set", "round_coverage=0.5", "--set",
                                          "worm_lifespan_dist.param1=3"};
    std::vector<std::string> args = {"--draws", "2", "--quiet", "--out", "ens"};
    args.insert(args.end(), set.begin(), set.end());
    args.push_back("golden");
    ASSERT_EQ(run_process(kModel, args, dir.path()).exit_status, 0);
    // This has to be the seed the ensemble gives its draw 1, the second of two since draws count
    // from 0. A change in how draws get their seeds breaks this comparison and the one in the
    // sweep test.
    std::vector<std::string> single = {"--seed", "1533370822", "--out", "one"};
    single.insert(single.end(), set.begin(), set.end());
    single.push_back("golden");
    ASSERT_EQ(run_process(kModel, single, dir.path()).exit_status, 0);
    EXPECT_TRUE(read_file(dir / "ens/golden/draw_1.kof") == read_file(dir / "one.kof"));

    // Edited only after both runs, so those had the original files and took the new values from
    // --set alone. The edited files now serve as the expected content of input/.
    edit_lines(dir / "golden.kif", {{"2001 1 0.7 1 0", "2001 1 0.5 1 0"},
                                    {"2002 1 0.7 2 0", "2002 1 0.5 2 0"},
                                    {"2003 1 0.7 1 0", "2003 1 0.5 1 0"}});
    edit_lines(dir / "golden_parameters.txt", {{"0 0 40 3 10 2 0 0 0", "0 0 40 3 10 3 0 0 0"}});
    // The drugs file is not touched by these settings, and its copy must equal the original.
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        EXPECT_TRUE(read_file(dir / "ens/golden/input" / f) == read_file(dir / f)) << f;

    // A line of its task list runs the draw from those copies.
    copy_scenario(dir.path());
    // The scratch directory holds the original values again, so a match with one.kof shows that
    // the task brings the --set values with it and does not read these files as they stand.
    std::vector<std::string> tasks_args = {"--draws", "2",     "--task-list", "--draws-per-task",
                                           "1",       "--out", "tasks"};
    tasks_args.insert(tasks_args.end(), set.begin(), set.end());
    tasks_args.push_back("golden");
    ASSERT_EQ(run_process(kModel, tasks_args, dir.path()).exit_status, 0);
    const std::string tasks = read_file(dir / "tasks/tasks.txt");
    // Cuts off the first line. With two draws and one draw per task, what is left is the task of
    // draw 1. A list without a newline would be kept whole, as npos + 1 wraps to 0.
    const std::string line = tasks.substr(tasks.find('\n') + 1);
    // run_process uses execv, which does not search PATH, so the shell needs its full path.
    ASSERT_EQ(run_process("/bin/bash", {"-c", line}, dir.path()).exit_status, 0);
    EXPECT_TRUE(read_file(dir / "tasks/golden/draw_1.kof") == read_file(dir / "one.kof"));
}

// Each scenario of a sweep is the single run with its row's values and the
// draw's seed (common random numbers); scenarios.csv lists what each sets,
// and the tables name the scenarios.
TEST(KesModelSweep, EachScenarioIsTheRunWithItsRowsValues) {
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "sweep.csv",
               "scenario,round_coverage,worm_lifespan_dist.mean\n"
               "low,0.5,8\n"
               "\"base coverage\",,12\n");
    ASSERT_EQ(run_process(kModel,
                          {"--draws", "2", "--quiet", "--out", "ens", "--sweep", "sweep.csv",
                           "--set", "biting_rate=1200", "golden"},
                          dir.path())
                  .exit_status,
              0);
    // The settings expected of each row of sweep.csv. The empty cell of "base coverage" becomes no
    // --set at all: the scenario keeps the coverage of the file.
    const struct {
        const char* scenario;
        std::vector<std::string> set;
    } rows[] = {{"low", {"round_coverage=0.5", "worm_lifespan_dist.mean=8"}},
                {"base coverage", {"worm_lifespan_dist.mean=12"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scenario);
        // Each pass writes one.kof anew, so it has to be compared inside the loop. The biting rate
        // was given to the whole sweep by --set and so belongs to both single runs.
        std::vector<std::string> args = {"--seed", "1533370822", "--out",
                                         "one",    "--set",      "biting_rate=1200"};
        for (const std::string& v : row.set) args.insert(args.end(), {"--set", v});
        args.push_back("golden");
        ASSERT_EQ(run_process(kModel, args, dir.path()).exit_status, 0);
        // In a sweep the folder below ens has the scenario's name, where an ensemble without
        // scenarios has the run's name, golden.
        EXPECT_TRUE(read_file(dir / "ens" / row.scenario / "draw_1.kof") ==
                    read_file(dir / "one.kof"));
    }
    // The value from --set gets a column ahead of the sweep's own. The empty cell stays empty
    // instead of showing the file's value, and the name with a space comes back without quotes.
    EXPECT_EQ(read_file(dir / "ens/scenarios.csv"),
              "scenario,run,biting_rate,round_coverage,worm_lifespan_dist.mean\n"
              "low,golden,1200,0.5,8\n"
              "base coverage,golden,1200,,12\n");
    // The newline before and the comma after make this the whole first field of a row.
    EXPECT_NE(read_file(dir / "ens/summary.csv").find("\nbase coverage,"), std::string::npos);

    // Read back as a sweep, scenarios.csv makes the same scenarios.
    ASSERT_EQ(run_process(kModel,
                          {"--draws", "2", "--quiet", "--out", "again", "--sweep",
                           "ens/scenarios.csv", "golden"},
                          dir.path())
                  .exit_status,
              0);
    // The second sweep is given no --set: the biting rate reaches it through its column in
    // scenarios.csv, and the tables would differ if that column were ignored.
    EXPECT_TRUE(read_file(dir / "again/summary.csv") == read_file(dir / "ens/summary.csv"));
}

// The CSV line's fields (none in quotes).
std::vector<std::string> csv_fields(const std::string& line) {
    // Empty fields are kept: "a,,b" gives "a", "" and "b", and an empty line gives one empty
    // field.
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
        fields.push_back(line.substr(at, comma - at));
    // The rest after the last comma, which is an empty field when the line ends in a comma.
    fields.push_back(line.substr(at));
    return fields;
}

// Draw i of an ensemble with parameter sets is the single run with the
// values of row i of parameter_sets.csv and its seed, in every scenario; a
// line of its task list runs the same draw, and the file read back with
// --parameter-sets gives the same ensemble.
TEST(KesModelParameterSets, ADrawIsTheRunWithItsSetAndSeed) {
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "priors.txt",
               "# the biting rate, a worm's lifespan and the drug's kill\n"
               "biting_rate              uniform  800 1200\n"
               "worm_lifespan_dist.mean  truncated_normal  10 2 6 14\n"
               "kill_dist.mean[1]        beta     55 45\n");
    ASSERT_EQ(run_process(kModel,
                          {"--sample", "3", "--prior", "priors.txt", "--seed", "9", "--quiet",
                           "--out", "ens", "--grid", "round_coverage=0.5,0.8", "golden"},
                          dir.path())
                  .exit_status,
              0);
    const std::string table = read_file(dir / "ens/parameter_sets.csv");
    std::vector<std::string> lines;
    // Collects the lines ended by a newline; text after the last newline would be dropped.
    for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(table.substr(at, end - at));
    // The header and one line for each of the three sets. Checked with ASSERT because the lines
    // are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "draw,seed,biting_rate,worm_lifespan_dist.mean,kill_dist.mean[1]");
    const std::vector<std::string> header = csv_fields(lines[0]);
    // Both scenarios are checked against the same row, as the sets are drawn once and shared by
    // the scenarios of the grid.
    for (const char* coverage : {"0.5", "0.8"}) {
        const std::string scenario = std::string("round_coverage=") + coverage;
        // lines[0] is the header and lines[1] is draw 0, so draw 1 is in lines[2].
        const std::vector<std::string> row = csv_fields(lines[2]);
        std::vector<std::string> args = {"--seed", row[1], "--out", "one", "--set", scenario};
        // Columns 0 and 1 are the draw and its seed; from column 2 on each is a field, passed on
        // as header=value. The text goes over as written in the table, so the table must carry
        // enough digits to give back the same number.
        for (std::size_t c = 2; c < row.size(); ++c)
            args.insert(args.end(), {"--set", header[c] + "=" + row[c]});
        args.push_back("golden");
        ASSERT_EQ(run_process(kModel, args, dir.path()).exit_status, 0);
        EXPECT_TRUE(read_file(dir / "ens" / scenario / "draw_1.kof") == read_file(dir / "one.kof"))
            << scenario;
    }
    // The sets differ: draw 1 is not draw 0 with another seed alone.
    EXPECT_NE(csv_fields(lines[1])[2], csv_fields(lines[2])[2]);

    ASSERT_EQ(run_process(kModel,
                          {"--parameter-sets", "ens/parameter_sets.csv", "--quiet", "--out",
                           "again", "--grid", "round_coverage=0.5,0.8", "golden"},
                          dir.path())
                  .exit_status,
              0);
    // This ensemble was given neither priors nor a seed, so both the values and the seeds have to
    // come from the file.
    EXPECT_TRUE(read_file(dir / "again/summary.csv") == read_file(dir / "ens/summary.csv"));

    ASSERT_EQ(run_process(kModel,
                          {"--sample", "3", "--prior", "priors.txt", "--seed", "9", "--task-list",
                           "--draws-per-task", "1", "--out", "tasks", "golden"},
                          dir.path())
                  .exit_status,
              0);
    const std::string tasks = read_file(dir / "tasks/tasks.txt");
    // With three draws and one draw per task, two lines remain after the first, and the shell runs
    // both: draws 1 and 2.
    const std::string line = tasks.substr(tasks.find('\n') + 1);
    ASSERT_EQ(run_process("/bin/bash", {"-c", line}, dir.path()).exit_status, 0);
    // The task list was made without --grid, so one.kof, which has a coverage set, is no match for
    // it. This ensemble without scenarios gives the draw to compare with, using the first two of
    // the three sets.
    ASSERT_EQ(run_process(kModel,
                          {"--parameter-sets", "ens/parameter_sets.csv", "--draws", "2", "--quiet",
                           "--out", "plain", "golden"},
                          dir.path())
                  .exit_status,
              0);
    EXPECT_TRUE(read_file(dir / "tasks/golden/draw_1.kof") ==
                read_file(dir / "plain/golden/draw_1.kof"));
}

TEST(KesModelParameterSets, FaultsAreRefusedWithTheirPlaceBeforeAnythingIsWritten) {
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "outside.txt", "round_coverage normal 0.7 0.1\n");
    write_file(dir / "sets.csv", "biting_rate,round_drug[1]\n1000,1\n1000,3\n");
    write_file(dir / "named.csv", "biting_rat\n1000\n");
    write_file(dir / "futures.csv", "future_seed,biting_rate\n7,1000\n8,1000\n");
    write_file(dir / "zero.csv", "future_seed,biting_rate\n7,1000\n0,1000\n");
    // Each message is only searched for in the output, so an entry may give just its beginning, as
    // those for round_drug[1] and the lacking --prior do.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--sample", "4", "--prior", "outside.txt", "golden"},
         "outside.txt:1: the normal prior of round_coverage cannot be used: it reaches values "
         "outside the domain 0 to 1 (from -inf to inf)\n"},
        {{"--parameter-sets", "sets.csv", "golden"}, "sets.csv:3 (round_drug[1]): golden.kif:"},
        {{"--parameter-sets", "named.csv", "golden"},
         "named.csv:1: column 1: unknown field \"biting_rat\" (did you mean biting_rate?)\n"},
        {{"--parameter-sets", "sets.csv", "--draws", "5", "golden"},
         "5 draws, and sets.csv gives 2 parameter sets: one set a draw\n"},
        {{"--parameter-sets", "sets.csv", "--grid", "biting_rate=900,1100", "golden"},
         "--grid biting_rate=900,1100 (900): biting_rate is set by the parameter sets too "
         "(biting_rate): a value is either a scenario's or the draws'\n"},
        {{"--sample", "4", "golden"},
         "kesmodel: --sample N draws the sets from priors: give --prior FILE"},
        {{"--parameter-sets", "futures.csv", "--draws", "1", "golden"},
         "futures.csv gives the draws future seeds (future_seed), which start at the branch "
         "point: give --branch-at YEAR[/MONTH]\n"},
        {{"--parameter-sets", "zero.csv", "--branch-at", "2000", "golden"},
         "zero.csv:3: future_seed: the seed 0 would mean the clock: give a non-zero seed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The common options go first, so that the case's own arguments end with the run's name.
        std::vector<std::string> args = {"--quiet", "--out", "ens"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ProcessResult r = run_process(kModel, args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // Not even the folder may be there. This also keeps the cases apart, as they all name the
        // same --out.
        EXPECT_FALSE(fs::exists(dir / "ens"));
    }
}

// sensitivity.csv: a row per scenario, survey, outcome and varied field (a
// field fixed in every set is none); kesreport --ensemble makes it again
// from the draws, byte for byte.
TEST(KesModelParameterSets, SensitivityOfTheOutcomesToTheVariedFields) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // Two fields vary and one is fixed. The fixed one has the same value in each set, so there is
    // nothing to relate an outcome to, and its name must not occur in the table.
    write_file(dir / "priors.txt",
               "biting_rate uniform 500 1500\n"
               "establishment_ratio log_uniform 0.002 0.01\n"
               "round_coverage fixed 0.6\n");
    ASSERT_EQ(run_process(
                  kModel,
                  {"--sample", "12", "--prior", "priors.txt", "--quiet", "--out", "ens", "golden"},
                  dir.path())
                  .exit_status,
              0);
    const std::string table = read_file(dir / "ens/sensitivity.csv");
    EXPECT_EQ(table.substr(0, table.find('\n')), "scenario,year,outcome,field,draws,prcc,p_value");
    // The match stops after the number of draws, leaving the coefficient and the p-value of the
    // row open.
    EXPECT_NE(table.find("\ngolden,2000.50,mf_prevalence,biting_rate,12,"), std::string::npos);
    EXPECT_NE(table.find("\ngolden,2009.00,mf_stays_below_1pct,establishment_ratio,12,"),
              std::string::npos);
    EXPECT_EQ(table.find("round_coverage"), std::string::npos);
    // Removed first, since the comparison below would otherwise pass on the old file even if
    // kesreport wrote nothing.
    fs::remove(dir / "ens/sensitivity.csv");
    ASSERT_EQ(
        run_process(std::string(KES_BIN_DIR) + "/kesreport", {"--ensemble", "ens"}, dir.path())
            .exit_status,
        0);
    EXPECT_TRUE(read_file(dir / "ens/sensitivity.csv") == table);
}

}  // namespace
}  // namespace kes
