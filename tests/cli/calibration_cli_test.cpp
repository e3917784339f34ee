// Calibrations as processes: kesmodel --calibrate refuses bad data and
// priors with their place, repeats byte for byte whatever the threads, and
// --from-calibration runs each particle's own history on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/process.h"
#include "format/kof_format.h"
#include "support/crude_records.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

// KES_BIN_DIR and KES_SOURCE_DIR are macros the build must define. The tests drive the built
// program through its command line and the files it writes; they call none of its calibration code
// directly.
const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const fs::path kEndemic = fs::path(KES_SOURCE_DIR) / "examples/endemic";

// The endemic example made small: 200 persons from 1960, surveys every five
// years from 1965 to 1985.
const std::vector<std::string> kSmall = {"--set", "initial_size=200", "--set", "start_year=1960",
                                         "--set", "end_year=1986",    "--set", "survey_year=1965",
                                         "--set", "n_surveys=5"};

// The tests work on copies in a scratch folder, so one that edits or replaces an input leaves the
// source tree as it was. An input already in `dir` is overwritten.
void copy_endemic(const fs::path& dir) {
    for (const char* f : {"endemic.kif", "endemic_parameters.txt", "endemic_drugs.txt"})
        fs::copy_file(kEndemic / f, dir / f, fs::copy_options::overwrite_existing);
}

// Puts the caller's options first, then the settings of the small example, then the run's name. A
// caller may end `front` with a scenario name of its own: with "endemic" there and "mda" as `run`,
// the command line names two scenarios.
std::vector<std::string> args(std::vector<std::string> front, const std::string& run = "endemic") {
    front.insert(front.end(), kSmall.begin(), kSmall.end());
    front.push_back(run);
    return front;
}

const char* const kHeader = "year,month,age_start,age_end,sex,measure,examined,positive\n";

// Each case spoils one thing in an otherwise usable pair of data and priors, so the message can
// come from that thing alone. Messages are compared whole, line end included: an extra line of
// output fails the test as a wrong word does.
TEST(CalibrateCommand, BadDataAndPriorsAreRefusedWithTheirPlace) {
    struct Case {
        const char* what;
        std::string data;
        std::string priors;
        std::string message;
    };
    // An empty age_end leaves the group open above: 0 with nothing after it takes in all ages, as
    // 95 does "95 and over" in the second case.
    const std::string good = std::string(kHeader) + "1985,7,0,,both,mf,100,8\n";
    const std::string prior = "biting_rate log_uniform 1000 4000\n";
    const Case cases[] = {
        {"positives above examined", std::string(kHeader) + "1985,7,0,15,both,mf,20,30\n", prior,
         "data.csv:2: column 8 (positive): 30 positive of 20 examined\n"},
        {"an age group nobody is in", std::string(kHeader) + "1985,7,95,,both,mf,20,3\n", prior,
         "data.csv:2: column 3 (age_start): nobody of ages 95 and over is examined by the run "
         "endemic.kif, whose survey age classes end at 90 years\n"},
        {"a survey after the run's end", std::string(kHeader) + "1990,7,0,,both,mf,20,3\n", prior,
         "data.csv:2: column 1 (year), column 2 (month): the survey of 1990/7 is after the end "
         "of the run endemic.kif (1986/01)\n"},
        {"a prior outside a field's domain", good, "mf_survival uniform 0.5 1.5\n",
         "priors.txt:1: the uniform prior of mf_survival cannot be used: it reaches values "
         "outside the domain 0 to 1 (from 0.5 to 1.5)\n"},
        {"nothing to calibrate", good, "biting_rate fixed 2000\n",
         "the priors make no field vary: there is nothing to calibrate\n"},
        {"a field set twice", good, prior + "",
         "priors.txt:1: biting_rate has a prior, and --set biting_rate=1500 sets it too: give "
         "one of them\n"},
    };
    // A new folder for each case keeps one case's files from hiding or causing another's result,
    // the check for a leftover endemic.calibration among them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        copy_endemic(dir.path());
        write_file(dir / "data.csv", c.data);
        write_file(dir / "priors.txt", c.priors);
        std::vector<std::string> front = {"--calibrate", "data.csv", "--prior", "priors.txt"};
        // The clash needs an option besides the two files, so this case is known by its label:
        // change the text in one place and it must change in the other. 1500 lies inside the
        // prior's range of 1000 to 4000, so it is the double setting that is refused and not the
        // value.
        if (std::string(c.what) == "a field set twice")
            front.insert(front.end(), {"--set", "biting_rate=1500"});
        const test::ProcessResult r = run_process(kModel, args(front), dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, c.message);
        // A refusal has to come before the output folder is made. No --out is given, hence the
        // name taken from the run.
        EXPECT_FALSE(fs::exists(dir / "endemic.calibration"));
    }
    // Neither data.csv nor a priors file is written to this folder. The missing --prior must be
    // what is reported, not the missing data.
    ScratchDir dir;
    copy_endemic(dir.path());
    const test::ProcessResult r =
        run_process(kModel, args({"--calibrate", "data.csv"}), dir.path());
    EXPECT_EQ(r.exit_status, 1);
    // Just the first line is compared; more text may follow it.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
              "kesmodel: --calibrate needs the priors of the fields it fits: give --prior FILE");
}

// The small example run on to 1996, with surveys in 1990 and 1995 after the
// calibration's last.
std::vector<std::string> longer(std::vector<std::string> front, const std::string& run) {
    // Settings are matched as whole strings, so a changed end_year or n_surveys in kSmall must be
    // changed here too, or it passes through unaltered. Seven surveys from 1965, five years apart,
    // end in 1965 + 6 * 5 = 1995, before the new end year.
    for (const std::string& set : kSmall)
        front.push_back(set == "end_year=1986" ? "end_year=1996"
                        : set == "n_surveys=5" ? "n_surveys=7"
                                               : set);
    front.push_back(run);
    return front;
}

// A small calibration: groups of the survey age classes and sexes of 1985,
// of the small example (`made` gives its arguments).
void calibrate_small(const fs::path& dir, const std::string& out, const std::string& jobs,
                     std::vector<std::string> (*made)(std::vector<std::string>,
                                                      const std::string&) = args) {
    // Six rows, three age groups by two sexes, each with 3 positive of 40 examined; the likelihood
    // worked out in EachDrawIsItsParticlesHistoryGoingOn has these two numbers built in. The comma
    // inside "30," leaves age_end empty: the row reads 1985,7,30,,male,mf,40,3.
    std::string data = kHeader;
    for (const char* ages : {"0,15", "15,30", "30,"})
        for (const char* sex : {"male", "female"})
            data += std::string("1985,7,") + ages + "," + sex + ",mf,40,3\n";
    write_file(dir / "data.csv", data);
    write_file(dir / "priors.txt", "biting_rate log_uniform 1000 4000\n");
    // The seed is fixed, so two calls with the same `made` differ in --jobs and --out alone. A
    // budget of 60 at 20 particles a round makes three rounds, the number the task list test
    // counts.
    const test::ProcessResult r =
        run_process(kModel,
                    made({"--calibrate", "data.csv", "--prior", "priors.txt", "--particles", "20",
                          "--budget", "60", "--seed", "3", "--jobs", jobs, "--out", out},
                         "endemic"),
                    dir);
    // A fatal assertion needs a function returning void, and it leaves this helper alone: the
    // calling test goes on after it.
    ASSERT_EQ(r.exit_status, 0) << r.output << r.errors;
}

TEST(CalibrateCommand, RepeatsByteForByteWhateverTheThreads) {
    ScratchDir dir;
    copy_endemic(dir.path());
    calibrate_small(dir.path(), "one", "1");
    calibrate_small(dir.path(), "four", "4");
    for (const char* f : {"posterior.csv", "fit.csv", "rounds.csv", "kesmodel-calibration.txt",
                          "data.csv", "priors.txt", "input/endemic.kif"}) {
        SCOPED_TRACE(f);
        // Two empty files would compare equal, so the first must hold something. Comparing inside
        // EXPECT_TRUE keeps a failure from printing both files in full.
        const std::string a = read_file(dir / "one" / f);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == read_file(dir / "four" / f));
    }
    // A folder of other files is not replaced; a calibration's is, with --force.
    write_file(dir / "other.txt", "x");
    // The folder "one" is the calibration made above, and --force is not given, so the program
    // must stop rather than write over it.
    const test::ProcessResult again = run_process(
        kModel, args({"--calibrate", "data.csv", "--prior", "priors.txt", "--out", "one"}),
        dir.path());
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.output.find("already holds files; give another --out, or --force"),
              std::string::npos)
        << again.output;
}

// Through a task list, round by round, the folder is that of one process;
// a round whose tasks have not all run is refused, naming what is missing.
TEST(CalibrateCommand, ATaskListGivesTheFolderOfOneProcess) {
    ScratchDir dir;
    copy_endemic(dir.path());
    // This comes first for two reasons: it is the reference for the comparison at the end, and it
    // writes the data.csv and priors.txt that the task list command reads.
    calibrate_small(dir.path(), "one", "2");
    const test::ProcessResult prepared = run_process(
        kModel,
        args({"--calibrate", "data.csv", "--prior", "priors.txt", "--particles", "20", "--budget",
              "60", "--seed", "3", "--task-list", "--task-particles", "8", "--out", "tasks"}),
        dir.path());
    ASSERT_EQ(prepared.exit_status, 0) << prepared.output;
    const fs::path folder = dir / "tasks";
    int rounds = 0;
    // tasks.txt stands for a round still to run: --calibrate-next takes in the round's results and
    // leaves a new list, or none once the calibration is finished, which ends the loop.
    while (fs::exists(folder / "tasks.txt")) {
        std::stringstream lines(read_file(folder / "tasks.txt"));
        std::vector<std::string> tasks;
        for (std::string line; std::getline(lines, line);) tasks.push_back(line);
        ASSERT_EQ(tasks.size(), 3u);  // 20 particles, 8 a task
        // The last task is held back, so that in round 0 the folder has batch_0 and batch_1 and
        // lacks batch_2, as the refusal below must say.
        for (std::size_t k = 0; k + 1 < tasks.size(); ++k)
            ASSERT_EQ(run_process("/bin/sh", {"-c", tasks[k]}, dir.path()).exit_status, 0);
        // The refusal must also leave the round as it was, since the same round is then completed
        // by its last task and taken in.
        if (rounds == 0) {
            const test::ProcessResult early =
                run_process(kModel, {"--calibrate-next", "tasks"}, dir.path());
            EXPECT_EQ(early.exit_status, 1);
            EXPECT_EQ(early.output, "the tasks of round 0 of " + folder.string() +
                                        " have not all run: 1 of 3 results are missing (" +
                                        (folder / "round_0").string() +
                                        "/ lacks batch_2.csv); run those lines of tasks.txt "
                                        "again\n");
        }
        ASSERT_EQ(run_process("/bin/sh", {"-c", tasks.back()}, dir.path()).exit_status, 0);
        const test::ProcessResult next =
            run_process(kModel, {"--calibrate-next", "tasks", "--quiet"}, dir.path());
        ASSERT_EQ(next.exit_status, 0) << next.output;
        // A bound on the loop: if tasks.txt never went away the test would fail here instead of
        // running on.
        ASSERT_LT(++rounds, 10);
    }
    // 60 runs in the budget, 20 to a round.
    EXPECT_EQ(rounds, 3);
    for (const char* f : {"posterior.csv", "fit.csv", "rounds.csv", "input/endemic.kif"}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(read_file(dir / "one" / f) == read_file(folder / f));
    }
    // The rounds' working files are gone once the calibration is finished.
    EXPECT_FALSE(fs::exists(folder / "round_0.csv"));
    EXPECT_FALSE(fs::exists(folder / "round_0"));
}

// Splits at commas and knows no quoting. An empty field inside the line is kept, one at its very
// end is not: "a,,b" gives three fields, "a,b," gives two.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, ',');) out.push_back(f);
    return out;
}

// With the header dropped, row i is that of draw i, and the tests index the rows so.
std::vector<std::vector<std::string>> csv_rows(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::stringstream s(read_file(path));
    std::string line;
    std::getline(s, line);  // the header
    while (std::getline(s, line)) rows.push_back(csv_fields(line));
    return rows;
}

// The survey record of July 1985 of a crude output file.
SurveyRecord record_of_1985(const fs::path& path) {
    // Times count months with January as 0, so July 1985 is 12 * 1985 + 6 = 23826.
    for (const SurveyRecord& r : test::records_of(path.string()))
        if (r.time == 12 * 1985 + 6) return r;
    // No such survey: the caller finds out by checking the time of what it gets.
    return SurveyRecord{};
}

// Draw i of every scenario is its particle's history: the crude output
// file of draw i of the first scenario shows, at the calibration's last
// survey, the counts whose likelihood the calibration gave the particle,
// and the second scenario, which branches there, shows the same.
TEST(FromCalibration, EachDrawIsItsParticlesHistoryGoingOn) {
    ScratchDir dir;
    copy_endemic(dir.path());
    calibrate_small(dir.path(), "cal", "2");
    // A second scenario: rounds from October 1985 on.
    std::string kif = read_file(dir / "endemic.kif");
    // The line of explanation is part of the searched text because "0 0" alone could match
    // elsewhere in the file.
    const std::string no_rounds =
        "/   1 = systematic by personal compliance, 2 = fixed by compliance)\n0 0\n";
    // Must stop the test here: replace() throws when given npos as its position.
    ASSERT_NE(kif.find(no_rounds), std::string::npos);
    // The round falls three months after the July 1985 survey, so the two scenarios are alike up
    // to the branch point and may share the calibrated history.
    kif.replace(kif.find(no_rounds), no_rounds.size(),
                "/   1 = systematic by personal compliance, 2 = fixed by compliance)\n1 0\n"
                "/ round schedule\n0\n/ round: year, month, coverage, drug, selective\n"
                "1985 10 0.8 1 0\n");
    write_file(dir / "mda.kif", kif);
    // Done after the calibration has run, and under the old name because mda.kif, a copy but for
    // its schedule, still names the same files. The projection must be accepted with it.
    fs::copy_file(fs::path(KES_SOURCE_DIR) / "examples/drugs/da.txt", dir / "endemic_drugs.txt",
                  fs::copy_options::overwrite_existing);
    const test::ProcessResult r = run_process(
        kModel,
        args({"--draws", "5", "--from-calibration", "cal", "--quiet", "--out", "proj", "endemic"},
             "mda"),
        dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.output << r.errors;

    const auto drawn = csv_rows(dir / "proj" / "calibration.csv");
    ASSERT_EQ(drawn.size(), 5u);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        const SurveyRecord a =
            record_of_1985(dir / "proj/endemic" / ("draw_" + std::to_string(i) + ".kof"));
        const SurveyRecord b =
            record_of_1985(dir / "proj/mda" / ("draw_" + std::to_string(i) + ".kof"));
        // Catches the empty record that record_of_1985 returns when the survey is absent; the sums
        // below would mean nothing.
        ASSERT_EQ(a.time, 12 * 1985 + 6);
        double log_likelihood = 0.0;
        // Survey age classes 0-4 .. 60-89: cells 0-2 are 0-14, 3-4 are 15-29.
        const std::vector<std::pair<std::size_t, std::size_t>> cells = {{0, 3}, {3, 5}, {5, 9}};
        // The ranges are half-open: {5, 9} adds cells 5 to 8, the calibration's group of 30 and
        // over.
        for (const auto& [from, to] : cells)
            for (int sex = 0; sex < 2; ++sex) {
                double n = 0, y = 0;
                for (std::size_t c = from; c < to; ++c) {
                    n += a.sex[sex].examined[c];
                    y += a.sex[sex].mf_positive[c];
                    EXPECT_EQ(a.sex[sex].mf_positive[c], b.sex[sex].mf_positive[c]);
                }
                // Keeps the modelled prevalence off 0 and 1, where a logarithm would be infinite.
                // With n = 20 and no positives p is 0.025; with all 20 positive it is 0.975.
                const double half = 0.5 / n;
                const double p = std::min(std::max(y / n, half), 1.0 - half);
                // The log of the binomial probability of 3 positive in 40: lgamma(41), lgamma(4)
                // and lgamma(38) are the logs of 40!, 3! and 37!, and log1p(-p) is log(1 - p). The
                // numbers must follow the rows that calibrate_small writes.
                log_likelihood += std::lgamma(41.0) - std::lgamma(4.0) - std::lgamma(38.0) +
                                  3 * std::log(p) + 37 * std::log1p(-p);
            }
        // Column 3 of calibration.csv holds the particle's log likelihood. The tolerance also asks
        // that the file carry enough digits.
        EXPECT_NEAR(log_likelihood, std::stod(drawn[i][3]), 1e-9);
    }
    // A scenario that differs before the branch point is refused, naming it.
    const test::ProcessResult refused =
        run_process(kModel,
                    args({"--draws", "3", "--from-calibration", "cal", "--set", "mf_survival=0.91",
                          "--out", "other"}),
                    dir.path());
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find("Up to 1985/07, the calibration's last survey, a projection "
                                  "must have the settings of the calibration's run"),
              std::string::npos)
        << refused.output;
}

// The draws of one particle share its history and not their future: with
// more draws than particles some particle is drawn twice, and its draws have
// the same records up to the calibration's last survey and others after it.
// A scenario alike to the first has, draw by draw, its very records: the
// future of a draw is the same in every scenario. A draw is repeated from
// its row of parameter_sets.csv alone; through a task list, and after
// --continue, the draws are those of one process.
TEST(FromCalibration, DrawsOfOneParticleShareTheirHistoryAndNotTheirFuture) {
    ScratchDir dir;
    copy_endemic(dir.path());
    // Calibrated with the longer settings, which the projections below use too; the data still end
    // in 1985, so that is where the draws branch.
    calibrate_small(dir.path(), "cal", "2", longer);  // 60 particles
    fs::copy_file(dir / "endemic.kif", dir / "alike.kif");
    // Names two scenarios: "endemic" closes the options here and longer() adds "alike" after its
    // settings.
    const auto project = [&](std::vector<std::string> front) {
        front.insert(front.end(), {"--from-calibration", "cal", "--quiet", "endemic"});
        return run_process(kModel, longer(front, "alike"), dir.path());
    };
    const test::ProcessResult r = project({"--draws", "61", "--out", "proj"});
    ASSERT_EQ(r.exit_status, 0) << r.output << r.errors;

    const auto drawn = csv_rows(dir / "proj" / "calibration.csv");
    const auto sets = csv_rows(dir / "proj" / "parameter_sets.csv");
    ASSERT_EQ(drawn.size(), 61u);
    ASSERT_EQ(sets.size(), 61u);
    // The 36 characters are the 34 of the header with its line end and the first two of row 0.
    // This fixes the columns that the indices below rely on: 1 the seed, 2 the future seed, 3 the
    // biting rate.
    EXPECT_EQ(read_file(dir / "proj" / "parameter_sets.csv").substr(0, 36),
              "draw,seed,future_seed,biting_rate\n0,");
    const auto records = [&](const std::string& scenario, std::size_t i) {
        return read_file(dir / "proj" / scenario / ("draw_" + std::to_string(i) + ".kof"));
    };
    // Surveys 1965 to 1985 are the history, 1990 and 1995 the future.
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string a = records("endemic", i);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == records("alike", i)) << "the scenarios' futures differ";
        // Starting at i + 1 takes each pair of draws once and never a draw with itself. Column 1
        // of calibration.csv tells which particle was drawn.
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            if (drawn[j][1] != drawn[i][1]) continue;
            ++pairs;
            SCOPED_TRACE(j);
            EXPECT_EQ(sets[j][1], sets[i][1]);  // the particle's seed
            EXPECT_NE(sets[j][2], sets[i][2]);  // and a future seed of each draw's own
            const std::vector<SurveyRecord> x = test::records_of(
                (dir / "proj/endemic" / ("draw_" + std::to_string(i) + ".kof")).string());
            const std::vector<SurveyRecord> y = test::records_of(
                (dir / "proj/endemic" / ("draw_" + std::to_string(j) + ".kof")).string());
            ASSERT_EQ(x.size(), 7u);
            ASSERT_EQ(y.size(), 7u);
            for (std::size_t k = 0; k < 7; ++k) {
                SCOPED_TRACE(k);
                ASSERT_EQ(x[k].time, y[k].time);
                // Compared exactly, the means as well: a shared history has to be the same run,
                // not a close one.
                bool same = true;
                for (int sex = 0; sex < 2; ++sex)
                    same = same && x[k].sex[sex].examined == y[k].sex[sex].examined &&
                           x[k].sex[sex].mf_positive == y[k].sex[sex].mf_positive &&
                           x[k].sex[sex].worm_mean == y[k].sex[sex].worm_mean;
                // An equality of two truths, so it demands a difference after the branch as firmly
                // as sameness before it. The record of 1985 has time 23826 and must agree; one of
                // 1990 has at least 23880 and must differ.
                EXPECT_EQ(same, x[k].time <= 12 * 1985 + 6);
            }
        }
    }
    // 61 draws from 60 particles cannot all be different, so at least one pair was compared above.
    EXPECT_GE(pairs, 1u);
    // The future seed is not a parameter of the model and must not be analysed as one.
    EXPECT_EQ(read_file(dir / "proj" / "sensitivity.csv").find("future_seed"), std::string::npos);

    // Draw 0 from its row alone.
    const test::ProcessResult one =
        run_process(kModel,
                    longer({"--seed", sets[0][1], "--future-seed", "1985/7", sets[0][2], "--set",
                            "biting_rate=" + sets[0][3], "--out", "one"},
                           "endemic"),
                    dir.path());
    ASSERT_EQ(one.exit_status, 0) << one.output;
    // The biting rate was passed as the text in the table, so equal bytes also show that the table
    // keeps it without loss.
    EXPECT_TRUE(read_file(dir / "one.kof") == records("endemic", 0));

    // Three draws through a task list of a draw a line, and after --continue.
    ASSERT_EQ(project({"--draws", "3", "--out", "three"}).exit_status, 0);
    ASSERT_EQ(project({"--draws", "3", "--task-list", "--draws-per-task", "1", "--out", "tasks"})
                  .exit_status,
              0);
    std::stringstream lines(read_file(dir / "tasks" / "tasks.txt"));
    std::vector<std::string> tasks;
    for (std::string line; std::getline(lines, line);) tasks.push_back(line);
    // Three lines for six output files: a line runs its draw in both scenarios, as the comparison
    // below requires.
    ASSERT_EQ(tasks.size(), 3u);
    // Draw 1's future seed is taken from the folder of the single process, so finding it in the
    // list shows that both ways choose the same seed. The spaces around it keep a longer number
    // from matching.
    const std::string future =
        " --future-seed 1985/07 " + csv_rows(dir / "three" / "parameter_sets.csv")[1][2] + " ";
    ASSERT_NE(tasks[1].find(future), std::string::npos) << tasks[1];
    std::string wrong = tasks[1];
    wrong.replace(wrong.find(future), future.size(), " --future-seed 1985/07 12345 ");
    const test::ProcessResult refused = run_process("/bin/sh", {"-c", wrong}, dir.path());
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find("--future-seed 1985/07 12345 is not that of draw 1 of endemic"),
              std::string::npos)
        << refused.output;
    for (const std::string& line : tasks)
        ASSERT_EQ(run_process("/bin/sh", {"-c", line}, dir.path()).exit_status, 0) << line;
    for (const char* scenario : {"endemic", "alike"})
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(scenario) + " " + std::to_string(i));
            const std::string kof = "draw_" + std::to_string(i) + ".kof";
            EXPECT_TRUE(read_file(dir / "tasks" / scenario / kof) ==
                        read_file(dir / "three" / scenario / kof));
        }
    // Kept in memory, since --continue writes the draw anew under the same name.
    const std::string before = read_file(dir / "three/endemic/draw_2.kof");
    fs::remove(dir / "three/endemic/draw_2.kof");
    // Only the folder is named: settings, calibration and seeds have to come from what it holds.
    ASSERT_EQ(run_process(kModel, {"--continue", "three", "--quiet"}, dir.path()).exit_status, 0);
    EXPECT_TRUE(read_file(dir / "three/endemic/draw_2.kof") == before);
}

}  // namespace
}  // namespace kes
