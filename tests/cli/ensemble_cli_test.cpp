// kesmodel --draws and kesreport --csv / --ensemble as processes: what they
// refuse and say, the folder they make, and that a draw is the single run
// with its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/process.h"
#include "system/folder_lock.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

// Processes are started with a scratch folder as their working directory, and one test hands
// kModel to bash there, so the build folder's path has to hold from any directory, not just from
// the one the tests are started in.
const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const std::string kReport = std::string(KES_BIN_DIR) + "/kesreport";
const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

// Gives a test its own copies, so that it can edit an input file without touching the source tree.
// fs::copy_file fails on a target that exists, so call it once per scratch folder. The argument
// "golden" in the tests then finds golden.kif in the working directory.
void copy_scenario(const ScratchDir& dir) {
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(kScenario / f, dir / f);
}

// Each refusal has to show three things: exit status 1, its message on standard output, and no
// trace on disk. The last is checked both in the default output folder and in a folder that
// already holds someone's file.
TEST(KesModelEnsemble, RefusesWhatCannotBeAnEnsembleBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of standard output
    };
    // Several rows lean on files that the loop below prepares: seeds.txt holds three seeds, fewer
    // than 5 draws; bad.txt goes wrong on its second line; "full" has one file but neither
    // seeds.csv nor kesmodel-ensemble.txt. Change those files and these rows together.
    const Case cases[] = {
        {{"--draws", "2", "--seed", "5", "--seeds", "seeds.txt", "golden"},
         "kesmodel: --seed and --seeds both give the draws' seeds: give one of them"},
        {{"--jobs", "2", "golden"}, "kesmodel: --jobs is an option of ensembles: give --draws R"},
        {{"--task-list", "golden"}, "kesmodel: --task-list is an option of ensembles"},
        {{"--tables", "all", "golden"}, "kesmodel: --tables is an option of ensembles"},
        {{"--continue", "full", "--force"},
         "--force has no place with --continue DIR, which goes on with the ensemble in DIR"},
        {{"--continue", "full"}, "full/kesmodel-ensemble.txt does not exist: "},
        {{"--draws", "2", "--tables", "summary,wide", "golden"},
         "--tables: \"wide\" is not a table: the tables are draws, cells, ntdmc, summary"},
        {{"--draws", "0", "golden"}, "\"0\" is not a whole number from 1 to 10000000"},
        {{"--draws", "2", "--jobs", "two", "golden"}, "\"two\" is not a whole number from 1"},
        {{"--draws", "2", "--check", "golden"}, "--check checks the input of one run"},
        {{"--draws", "2", "--seeds", "bad.txt", "golden"},
         "bad.txt:2: \"five\" is not a 32-bit integer"},
        {{"--draws", "5", "--seeds", "seeds.txt", "golden"},
         "the seeds file seeds.txt holds 3 seeds, fewer than the 5 draws asked for"},
        {{"--draws", "2", "golden", "missing"}, "missing.kif"},
        {{"--draws", "2", "golden", "golden.kif"}, "two scenarios are named golden"},
        {{"--draws", "2", "--out", "full", "golden"},
         "already holds files; give another --out, or --force to replace the ensemble in it"},
        {{"--draws", "2", "--out", "full", "--force", "golden"},
         "is not an ensemble folder (it has no seeds.csv); --force replaces only an ensemble"},
        {{"--draw-of", "full", "golden"},
         "--draw-of needs the draw's outputs: --out DIR/<scenario>/draw_<i>"},
        {{"--draw-of", "full", "--set", "biting_rate=1", "--out", "full/golden/draw_0", "golden"},
         "--draw-of runs from the folder's copies of the input, which hold the ensemble's --set "
         "values: give it without --set"},
        {{"--draw-of", "full", "--out", "full/golden/draw_0", "golden"},
         "full/kesmodel-ensemble.txt does not exist: "},
    };
    // A new scratch folder for every row keeps anything one command leaves behind from changing
    // what the next is refused for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        copy_scenario(dir);
        dir.write("seeds.txt", "11\n22\n33\n");
        dir.write("bad.txt", "5\nfive\n");
        fs::create_directory(dir / "full");
        // One file makes "full" non-empty, which the "already holds files" row needs. With --force
        // the same folder is still refused, because it has no seeds.csv.
        dir.write("full/notes.txt", "mine");
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "golden.ensemble"));
        // The count stays at 1 only if nothing was added beside notes.txt, so a subfolder such as
        // full/golden, made before the refusal, would fail here too.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "full"), fs::directory_iterator()), 1);
    }
}

TEST(KesModelEnsemble, DrawsAreTheSingleRunsWithTheirSeeds) {
    ScratchDir dir;
    copy_scenario(dir);
    // The seeds are unsorted and one is negative: draws must follow the order of the file, and the
    // sign must survive into seeds.csv and the runs.
    dir.write("seeds.txt", "17\n-4\n2024\n");
    // --seeds without --draws: one draw per seed; no progress where standard
    // error is no terminal, only where the tables went.
    const test::ProcessResult r =
        run_process(kModel, {"--seeds", "seeds.txt", "golden"}, dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    // regex_match has to cover the whole of standard error, so a progress line before or after
    // this one fails the test. The two names are also the tables written when --tables is not
    // given.
    EXPECT_TRUE(std::regex_match(r.errors, std::regex("tables written: .*/golden.ensemble/"
                                                      "ntdmc.csv.gz and summary.csv\n")))
        << r.errors;
    EXPECT_EQ(read_file(dir / "golden.ensemble" / "seeds.csv"),
              "scenario,draw,seed\ngolden,0,17\ngolden,1,-4\ngolden,2,2024\n");
    const char* const seeds[] = {"17", "-4", "2024"};
    // The index i is at once the place in seeds.txt, the number of the draw and the suffix of the
    // single run: i = 1 compares single1, run with seed -4, with draw_1.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(seeds[i]);
        const std::string out = "single" + std::to_string(i);
        ASSERT_EQ(run_process(kModel, {"--seed", seeds[i], "--out", out, "golden"}, dir.path())
                      .exit_status,
                  0);
        // The bytes are compared inside EXPECT_TRUE, so a difference reports the extension and
        // does not print two whole output files, as EXPECT_EQ would.
        for (const char* ext : {".kof", ".dko"})
            EXPECT_TRUE(
                read_file(dir / (out + ext)) ==
                read_file(dir / "golden.ensemble" / "golden" / ("draw_" + std::to_string(i) + ext)))
                << ext;
    }
    // The tables again from the folder, and quietly.
    const std::string summary = read_file(dir / "golden.ensemble" / "summary.csv");
    // Without this removal the comparison below could pass on the table kesmodel wrote, even if
    // kesreport wrote nothing.
    fs::remove(dir / "golden.ensemble" / "summary.csv");
    const test::ProcessResult again =
        run_process(kReport, {"--ensemble", "golden.ensemble"}, dir.path());
    EXPECT_EQ(again.exit_status, 0) << again.output;
    EXPECT_EQ(read_file(dir / "golden.ensemble" / "summary.csv"), summary);
    // A separate --out is needed, since golden.ensemble already holds files and would be refused
    // without --force.
    const test::ProcessResult quiet =
        run_process(kModel, {"--draws", "2", "--quiet", "--out", "q", "golden"}, dir.path());
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.errors, "");
}

// Two ensembles into one folder at once: the second is refused while the
// first works there, with a message naming it, and the first is undisturbed.
// The first is stopped (SIGSTOP) once it has prepared the folder, so that
// it still holds the folder when the second comes, however fast it runs.
TEST(KesModelEnsemble, ASecondEnsembleIntoAFolderInUseIsRefusedNamingTheFirst) {
    ScratchDir dir;
    copy_scenario(dir);
    test::BackgroundProcess first;
    // Fifty draws on a single worker leave work to do after the folder is prepared, which gives
    // the polling below time to catch the process before it ends.
    test::start_process(first, kModel, {"--draws", "50", "--jobs", "1", "--quiet", "golden"},
                        dir.path(), dir / "first.out", dir / "first.err");
    const fs::path marker = dir / "golden.ensemble" / "kesmodel-ensemble.txt";
    // Waits at most 20000 times 500 microseconds, about 10 seconds, for the marker file. If it
    // never comes, the loop just ends and the assertion on the marker reports it.
    for (int i = 0; i < 20000 && !fs::exists(marker); ++i) usleep(500);
    ASSERT_EQ(kill(first.pid, SIGSTOP), 0);
    ASSERT_TRUE(fs::exists(marker));
    // A first ensemble that had already finished would no longer hold the folder, and the second
    // would then be accepted for a reason that has nothing to do with the lock.
    ASSERT_FALSE(fs::exists(dir / "golden.ensemble" / "summary.csv")) << "the first ended";
    // With --force, files already in the folder are no ground for refusal, so the message must
    // come from the folder being in use.
    const test::ProcessResult second =
        run_process(kModel, {"--draws", "2", "--force", "--quiet", "golden"}, dir.path());
    // The first process must go on before it is waited for below; a stopped process would never
    // end and the wait would hang.
    kill(first.pid, SIGCONT);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_NE(second.output.find("golden.ensemble is in use by kesmodel --draws 50 --jobs 1 "
                                 "--quiet golden (pid " +
                                 std::to_string(first.pid) + " on "),
              std::string::npos)
        << second.output;
    // Matched apart from the text above because what stands between "on " and this ending is not
    // fixed by the test.
    EXPECT_NE(second.output.find("; wait until it has ended, or give another --out\n"),
              std::string::npos)
        << second.output;
    ASSERT_EQ(first.wait(), 0) << read_file(dir / "first.out");
    const std::string seeds = read_file(dir / "golden.ensemble" / "seeds.csv");
    // One header line and 50 draws make 51 newlines; the draws are numbered from 0, so the last
    // output is draw_49.
    EXPECT_EQ(std::count(seeds.begin(), seeds.end(), '\n'), 51);
    EXPECT_TRUE(fs::exists(dir / "golden.ensemble" / "golden" / "draw_49.kof"));
}

// The lines of a task list run from the copies of the input in the folder,
// not from the files as they are when a task runs: an edit while the tasks
// wait in a queue changes no draw. A line whose seed is not its draw's in
// seeds.csv, or that comes while another run holds the folder, is refused.
TEST(KesModelEnsemble, ATaskRunsFromTheFoldersCopiesOfItsInput) {
    ScratchDir dir;
    copy_scenario(dir);
    // One draw per task puts draw 0 alone on the first line of tasks.txt, which is the line taken
    // below and compared with draw_0.
    ASSERT_EQ(
        run_process(kModel,
                    {"--draws", "2", "--task-list", "--draws-per-task", "1", "--quiet", "golden"},
                    dir.path())
            .exit_status,
        0);
    const std::string tasks = read_file(dir / "golden.ensemble" / "tasks.txt");
    const std::string line = tasks.substr(0, tasks.find('\n'));
    const std::string original = dir.read("golden_parameters.txt");
    std::string edited = original;
    // The heading before the number is part of the searched text, so that no other 1.5 in the file
    // is changed. The assertion that follows guards replace, which throws when given npos.
    const std::string rate = "first 10 years\n1.5\n";
    ASSERT_NE(edited.find(rate), std::string::npos);
    edited.replace(edited.find(rate), rate.size(), "first 10 years\n4.5\n");
    dir.write("golden_parameters.txt", edited);
    fs::create_directory(dir / "elsewhere");
    // Started from another folder, the line works only if the paths in it do not depend on the
    // directory it is run from.
    const test::ProcessResult task = run_process("/bin/bash", {"-c", line}, dir / "elsewhere");
    ASSERT_EQ(task.exit_status, 0) << task.output << task.errors;

    // The single run must read the input as it was when the ensemble was prepared. Had the task
    // read the edited rate of 4.5, its files should differ from this run's.
    dir.write("golden_parameters.txt", original);
    // No seed was given to the ensemble, so it is read from the line. "--seed " is 7 characters:
    // in "--seed 123 --out", the value starts at 7, " --out" at 10, and the length is 10 - 0 - 7 =
    // 3. It relies on --out coming straight after the seed.
    const std::string seed =
        line.substr(line.find("--seed ") + 7, line.find(" --out") - line.find("--seed ") - 7);
    ASSERT_EQ(
        run_process(kModel, {"--seed", seed, "--out", "single", "golden"}, dir.path()).exit_status,
        0);
    for (const char* ext : {".kof", ".dko"})
        EXPECT_TRUE(read_file(dir / (std::string("single") + ext)) ==
                    read_file(dir / "golden.ensemble" / "golden" / (std::string("draw_0") + ext)))
            << ext;

    std::string other = line;
    other.replace(other.find("--seed " + seed), 7 + seed.size(), "--seed 12345");
    const test::ProcessResult wrong = run_process("/bin/bash", {"-c", other}, dir.path());
    EXPECT_EQ(wrong.exit_status, 1);
    EXPECT_NE(wrong.output.find("the seed 12345 is not that of draw 0 of golden"),
              std::string::npos)
        << wrong.output;
    // The test process itself takes the folder, hence the name cli_tests in the message expected
    // below; an empty string from take means success. The lock lasts to the end of the test, which
    // is why the grid runs use other folders.
    FolderLock held;
    ASSERT_EQ(held.take(dir / "golden.ensemble", FolderUse::alone), "");
    const test::ProcessResult refused = run_process("/bin/bash", {"-c", line}, dir.path());
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find("golden.ensemble is in use by cli_tests"), std::string::npos)
        << refused.output;

    // A scenario of a grid, named for its values and not for its run, from
    // the copies that hold them.
    for (const char* out : {"tasks", "one"}) {
        // Two values of round_coverage make two scenarios with one draw each, so the task list has
        // the 0.8 scenario on its second line.
        std::vector<std::string> args = {
            "--draws", "1", "--quiet", "--grid", "round_coverage=0.5,0.8", "--out", out, "golden"};
        if (std::string(out) == "tasks")
            args.insert(args.begin(), {"--task-list", "--draws-per-task", "1"});
        ASSERT_EQ(run_process(kModel, args, dir.path()).exit_status, 0) << out;
    }
    const std::string grid = read_file(dir / "tasks" / "tasks.txt");
    // Cuts out the text between the first and second newline: in "a\nbc\nd" these are at 1 and 4,
    // giving 2 characters from position 2, "bc".
    const std::string second = grid.substr(
        grid.find('\n') + 1, grid.find('\n', grid.find('\n') + 1) - grid.find('\n') - 1);
    const test::ProcessResult cell = run_process("/bin/bash", {"-c", second}, dir.path());
    ASSERT_EQ(cell.exit_status, 0) << cell.output;
    // Neither command names a seed, so equality also rests on both arriving at the same one for
    // this draw.
    EXPECT_TRUE(read_file(dir / "tasks" / "round_coverage=0.8" / "draw_0.kof") ==
                read_file(dir / "one" / "round_coverage=0.8" / "draw_0.kof"));
}

// --jobs far beyond the cores, under a limit of the address space that a
// thread's stack and memory arena each take from: the workers are bounded
// by the cores and the memory the process may use, and the ensemble ends as
// with one worker per core, leaving no temporary file.
TEST(KesModelEnsemble, JobsFarBeyondTheCoresUnderALimitOfTheAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take far more address space than the limit";
#endif
    ScratchDir dir;
    copy_scenario(dir);
    // The word after the script becomes $0 and the rest "$@", so exec turns the limited shell into
    // kesmodel and the exit status is its own. The limit counts KiB, about 4 GB; 4096 threads with
    // stacks of 8 MiB would alone need 32 GiB.
    const test::ProcessResult r =
        run_process("/bin/bash",
                    {"-c", "ulimit -v 4000000 && exec \"$0\" \"$@\"", kModel, "--draws", "200",
                     "--jobs", "4096", "--quiet", "golden"},
                    dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output << r.errors;
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(fs::exists(dir / "golden.ensemble" / "summary.csv"));
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().string().ends_with(".partial")) << e.path();
}

// kesreport --ensemble writes its tables into the folder itself, never
// through a link in a table's place.
TEST(KesReportLongTables, AnEnsembleFolderWithALinkInATablesPlaceIsRefused) {
    ScratchDir dir;
    copy_scenario(dir);
    ASSERT_EQ(run_process(kModel, {"--draws", "2", "--quiet", "golden"}, dir.path()).exit_status,
              0);
    dir.write("bashrc", "alias ll='ls -l'\n");
    // create_symlink fails where the name exists, so the real table has to go first.
    fs::remove(dir / "golden.ensemble" / "summary.csv");
    fs::create_symlink(dir / "bashrc", dir / "golden.ensemble" / "summary.csv");
    const test::ProcessResult r =
        run_process(kReport, {"--ensemble", "golden.ensemble"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("golden.ensemble has a part that is a symbolic link: summary.csv."),
              std::string::npos)
        << r.output;
    // Writing through the link would have replaced this text, so its survival shows that the
    // refusal came before any output.
    EXPECT_EQ(dir.read("bashrc"), "alias ll='ls -l'\n");
}

// The programme example's draws have side files (antigen, rounds, TAS) that
// feed the tables too: kesreport --ensemble writes the bytes kesmodel --draws
// wrote, on one worker and on several.
TEST(KesReportLongTables, EnsembleTablesOfTheProgrammeExampleOnOneWorkerAndOnSeveral) {
    ScratchDir dir;
    const fs::path example = fs::path(KES_SOURCE_DIR) / "examples/programme";
    for (const char* f : {"da.kif", "da.txt", "programme_parameters.txt"})
        fs::copy_file(example / f, dir / f);
    const test::ProcessResult made = run_process(
        kModel, {"--draws", "3", "--jobs", "3", "--quiet", "--tables", "all", "da"}, dir.path());
    ASSERT_EQ(made.exit_status, 0) << made.output << made.errors;
    const fs::path ens = dir / "da.ensemble";
    // Makes sure the last of the three draws has its antigen side file; without side files the
    // comparisons below would not exercise them.
    ASSERT_TRUE(fs::exists(ens / "da" / "draw_2.ag.csv"));
    const char* const tables[] = {"draws.csv", "cells.csv", "ntdmc.csv", "summary.csv"};
    std::vector<std::string> made_tables;
    for (const char* t : tables) made_tables.push_back(read_file(ens / t));
    // Five workers are more than the three draws, so the case with idle workers is covered as
    // well.
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Removed before every round, so that each comparison reads what this number of workers
        // wrote and not an earlier copy.
        for (const char* t : tables) fs::remove(ens / t);
        const test::ProcessResult again = run_process(
            kReport, {"--ensemble", "da.ensemble", "--jobs", jobs, "--tables", "all"}, dir.path());
        ASSERT_EQ(again.exit_status, 0) << again.output;
        for (std::size_t t = 0; t < std::size(tables); ++t)
            EXPECT_TRUE(read_file(ens / tables[t]) == made_tables[t]) << tables[t];
    }
    // Indices follow the tables array: 0 is draws.csv and 3 is summary.csv. Equal bytes alone
    // would not show that the programme's own columns are there.
    EXPECT_NE(made_tables[0].find(",antigen_prevalence,"), std::string::npos);
    EXPECT_NE(made_tables[3].find(",prob_stopped,"), std::string::npos);
}

TEST(KesReportLongTables, RefusesWhatItCannotTabulate) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Arguments name files without their extension: "missing" is looked for as missing.kof. The
    // rows with a bad --tables or --jobs use the folder "empty", which is itself refusable, so
    // they also fix that options are checked before the folder is opened.
    const Case cases[] = {
        {{"--csv"}, "kesreport: --csv needs the crude output file: kesreport --csv FILE"},
        {{"--csv", "run", "0"},
         "--csv writes the long table of all the file; it takes no table choice"},
        {{"--ensemble", "ens", "run"},
         "--ensemble DIR takes no crude output file, choice or --csv"},
        {{"--csv", "missing"}, "cannot open the crude output file missing.kof"},
        {{"--csv", "cut"}, "file cut.kof ends in an incomplete survey record"},
        {{"--csv", "run.csv"}, "the table file run.csv would replace the crude output file"},
        {{"--ensemble", "empty"}, "cannot open empty/seeds.csv: empty is not an ensemble folder"},
        {{"--jobs", "2", "run"}, "kesreport: --jobs is an option of --ensemble DIR"},
        {{"--tables", "draws", "run"}, "kesreport: --tables is an option of --ensemble DIR"},
        {{"--ensemble", "empty", "--tables", "summary,summary.gz"},
         "--tables: the table summary is given twice"},
        {{"--ensemble", "empty", "--jobs", "0"}, "--jobs: \"0\" is not a whole number from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        const std::string kof =
            read_file(fs::path(KES_SOURCE_DIR) / "tests/golden/expected/golden.kof");
        dir.write("run.kof", kof);
        // Dropping the last 3 bytes leaves a file that starts well and breaks off inside its final
        // record, so the fault shows only at the end of reading.
        dir.write("cut.kof", kof.substr(0, kof.size() - 3));
        // Holds valid crude output under the name the table would get, so the clash of names is
        // the only ground for refusing it.
        dir.write("run.csv", kof);
        fs::create_directory(dir / "empty");
        const test::ProcessResult r = run_process(kReport, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // The records before the cut are readable, so a table could have been begun; none may be
        // left behind.
        EXPECT_FALSE(fs::exists(dir / "cut.csv"));
        EXPECT_EQ(read_file(dir / "run.csv"), kof);
    }
}

}  // namespace
}  // namespace kes
