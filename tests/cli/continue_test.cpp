// kesmodel --continue DIR: an ensemble killed part-way, at moments drawn
// from a fixed seed, goes on and ends with the files of one never killed;
// and what --continue refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;

const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";

void copy_scenarios(const ScratchDir& dir) {
    const fs::path golden = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";
    const fs::path examples = fs::path(KES_SOURCE_DIR) / "examples";
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(golden / f, dir / f);
    for (const char* f : {"test.kif", "test_parameters.txt", "test_drugs.txt"})
        fs::copy_file(examples / f, dir / f);
}

// Every file under `dir` by its path relative to it, but the lock file,
// which says who held the folder last.
std::vector<std::string> files_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != ".kestoran.lock")
            names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts kesmodel with `args`, and kills it (`signal`) `delay` seconds after
// `ready` exists (at once when it does not come), unless it has ended.
void run_and_kill(const ScratchDir& dir, const std::vector<std::string>& args,
                  const fs::path& ready, double delay, int signal) {
    test::BackgroundProcess p;
    test::start_process(p, kModel, args, dir.path(), dir / "out.txt", dir / "err.txt");
    for (int i = 0; i < 20000 && !fs::exists(ready); ++i) usleep(500);
    usleep(static_cast<useconds_t>(delay * 1e6));
    kill(p.pid, signal);
    p.wait();  // reaped: its temporary files are a dead writer's
}

TEST(Continue, AnEnsembleKilledAtRandomMomentsEndsAsOneNeverKilled) {
    ScratchDir dir;
    copy_scenarios(dir);
    const std::vector<std::string> ensemble = {"--draws",  "10",     "--jobs",  "2",
                                               "--tables", "all",    "--quiet", "--out",
                                               "ref",      "golden", "test"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_process(kModel, ensemble, dir.path()).exit_status, 0);
    const double whole = seconds_since(start);
    const std::vector<std::string> files = files_of(dir / "ref");
    ASSERT_EQ(files.size(), 10u * 3 + 4 + 3 + 6u);  // draws (golden has a .dko), tables, ...

    // The moments: fractions of the whole ensemble's time, from a fixed seed.
    std::uint64_t state = 20240229;
    const auto moment = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return whole * static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::vector<std::string> killed = ensemble;
    killed[std::find(killed.begin(), killed.end(), "ref") - killed.begin()] = "k";
    const fs::path k = dir / "k";
    const std::vector<std::string> go_on = {"--continue", "k", "--jobs", "2", "--quiet"};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // SIGKILL leaves the temporary files of the draws and tables under way;
        // SIGTERM has them removed.
        const int signal = round % 2 == 0 ? SIGKILL : SIGTERM;
        if (round == 0)
            run_and_kill(dir, killed, k / "seeds.csv", moment(), signal);
        else
            run_and_kill(dir, go_on, k / ".kestoran.lock", moment(), signal);
        ASSERT_TRUE(fs::exists(k / "seeds.csv"));
    }
    const test::ProcessResult last = run_process(kModel, go_on, dir.path());
    ASSERT_EQ(last.exit_status, 0) << last.output;
    EXPECT_EQ(files_of(k), files);
    for (const std::string& f : files)
        EXPECT_TRUE(read_file(k / f) == read_file(dir / "ref" / f)) << f;

    // A finished ensemble goes on to its tables alone; a draw taken away is
    // run again, the same.
    fs::remove(k / "test" / "draw_4.kof");
    fs::remove(k / "summary.csv");
    const test::ProcessResult again =
        run_process(kModel, {"--continue", "k", "--tables", "summary"}, dir.path());
    ASSERT_EQ(again.exit_status, 0) << again.output;
    EXPECT_NE(again.errors.find("k: 19 of 20 draws finished, 1 to run\n"), std::string::npos)
        << again.errors;
    EXPECT_TRUE(read_file(k / "test" / "draw_4.kof") == read_file(dir / "ref" / "test/draw_4.kof"));
    EXPECT_TRUE(read_file(k / "summary.csv") == read_file(dir / "ref" / "summary.csv"));
}

// The draws of a grid of scenarios with parameter sets go on with their
// scenario's copies and their sets (parameter_sets.csv).
TEST(Continue, DrawsGoOnWithTheirScenariosAndParameterSets) {
    ScratchDir dir;
    copy_scenarios(dir);
    test::write_file(dir / "priors.txt",
                     "biting_rate              uniform  800 1200\n"
                     "worm_lifespan_dist.mean  truncated_normal  10 2 6 14\n");
    ASSERT_EQ(run_process(kModel,
                          {"--sample", "3", "--prior", "priors.txt", "--seed", "9", "--quiet",
                           "--out", "ens", "--grid", "round_coverage=0.5,0.8", "golden"},
                          dir.path())
                  .exit_status,
              0);
    fs::copy(dir / "ens", dir / "ref", fs::copy_options::recursive);
    const std::vector<std::string> files = files_of(dir / "ref");
    for (const char* gone : {"round_coverage=0.8/draw_2.kof", "round_coverage=0.5/draw_0.kof",
                             "round_coverage=0.5/draw_0.dko", "ntdmc.csv.gz"})
        fs::remove(dir / "ens" / gone);
    const test::ProcessResult r = run_process(kModel, {"--continue", "ens"}, dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(files_of(dir / "ens"), files);
    for (const std::string& f : files)
        EXPECT_TRUE(read_file(dir / "ens" / f) == read_file(dir / "ref" / f)) << f;
}

TEST(Continue, RefusesWhatIsNotTheEnsembleInTheFolder) {
    ScratchDir dir;
    copy_scenarios(dir);
    ASSERT_EQ(run_process(kModel, {"--draws", "2", "--quiet", "--out", "e", "golden"}, dir.path())
                  .exit_status,
              0);
    fs::create_directory(dir / "plain");
    test::write_file(dir / "plain" / "notes.txt", "mine");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--continue", "plain"},
         "plain/kesmodel-ensemble.txt does not exist: " + (dir / "plain").string() +
             " is not an ensemble folder that kesmodel made"},
        {{"--continue", "e", "--draws", "3", "golden"},
         "the ensemble given is not the one in " + (dir / "e").string() +
             ": 3 draws, not the folder's 2"},
        {{"--continue", "e", "--draws", "2", "test"},
         "its scenarios are test, the folder's golden"},
        {{"--continue", "e", "--draws", "2", "--seed", "9", "golden"},
         "its seeds are not those of the folder's seeds.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // An edited input is not the copy the draws ran from.
    test::write_file(dir / "golden.kif", read_file(dir / "golden.kif") + "\n");
    const test::ProcessResult edited =
        run_process(kModel, {"--continue", "e", "--draws", "2", "golden"}, dir.path());
    EXPECT_EQ(edited.exit_status, 1);
    EXPECT_NE(edited.output.find("golden.kif is not its copy"), std::string::npos) << edited.output;
    EXPECT_FALSE(fs::exists(dir / "plain" / ".kestoran.lock"));
}

// A task list in batches: each line runs its tasks (numbered as the lines of
// a list of one draw a line) on the cores SLURM_CPUS_PER_TASK gives, leaves
// the draws already finished, and the list's draws are those of kesmodel
// --draws.
TEST(TaskBatches, EachLineRunsItsDrawsAndLeavesThoseFinished) {
    ScratchDir dir;
    copy_scenarios(dir);
    ASSERT_EQ(run_process(kModel, {"--draws", "4", "--quiet", "--out", "one", "golden", "test"},
                          dir.path())
                  .exit_status,
              0);
    ASSERT_EQ(run_process(kModel,
                          {"--draws", "4", "--task-list", "--draws-per-task", "3", "--quiet",
                           "--out", "b", "golden", "test"},
                          dir.path())
                  .exit_status,
              0);
    const std::string b = (dir / "b").string();
    const std::string program = "'" + kModel + "' --batch-of '" + b + "' --tasks ";
    EXPECT_EQ(read_file(dir / "b" / "tasks.txt"),
              program + "1-3\n" + program + "4-6\n" + program + "7-8\n");
    const auto line = [&](int n) { return program + (n == 1 ? "1-3" : n == 2 ? "4-6" : "7-8"); };
    const auto run_line = [&](int n) {
        return run_process("/bin/sh", {"-c", "SLURM_CPUS_PER_TASK=2 " + line(n)}, "/");
    };
    // Line 2: draw 3 of golden, draws 0 and 1 of test.
    ASSERT_EQ(run_line(2).exit_status, 0);
    std::vector<std::string> kofs;
    for (const std::string& f : files_of(dir / "b"))
        if (f.ends_with(".kof")) kofs.push_back(f);
    EXPECT_EQ(kofs, (std::vector<std::string>{"golden/draw_3.kof", "test/draw_0.kof",
                                              "test/draw_1.kof"}));
    // Run again, it leaves its finished draws and makes the one taken away.
    const auto finished_at = fs::last_write_time(dir / "b" / "golden" / "draw_3.kof");
    fs::remove(dir / "b" / "test" / "draw_1.kof");
    ASSERT_EQ(run_line(2).exit_status, 0);
    EXPECT_EQ(fs::last_write_time(dir / "b" / "golden" / "draw_3.kof"), finished_at);
    ASSERT_EQ(run_line(1).exit_status, 0);
    ASSERT_EQ(run_line(3).exit_status, 0);
    ASSERT_EQ(run_process(std::string(KES_BIN_DIR) + "/kesreport", {"--ensemble", "b"}, dir.path())
                  .exit_status,
              0);
    for (const std::string& f : files_of(dir / "one"))
        EXPECT_TRUE(read_file(dir / "b" / f) == read_file(dir / "one" / f)) << f;

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--batch-of", "b", "--tasks", "0-2"}, "\"0-2\" is not a range of tasks FIRST-LAST"},
        {{"--batch-of", "b", "--tasks", "3-2"}, "\"3-2\" is not a range of tasks"},
        {{"--batch-of", "b", "--tasks", "7-9"}, "the ensemble in " + b + " has 8 tasks"},
        {{"--batch-of", "b"}, "--batch-of DIR needs --tasks FIRST-LAST"},
        {{"--tasks", "1-2", "golden"}, "--tasks is an option of --batch-of DIR"},
        {{"--batch-of", "b", "--tasks", "1-2", "golden"}, "runs tasks of the ensemble in DIR"},
        {{"--draws", "2", "--draws-per-task", "2", "golden"},
         "--draws-per-task is an option of --task-list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }

    // By default a line takes about a minute's worth of draws, from the first
    // draw, run and timed as the list is made.
    const test::ProcessResult timed = run_process(
        kModel, {"--draws", "4", "--task-list", "--out", "t", "golden", "test"}, dir.path());
    ASSERT_EQ(timed.exit_status, 0) << timed.output;
    EXPECT_NE(timed.errors.find("1 line in " + (dir / "t").string() +
                                "/tasks.txt, 8 draws a line (a draw took "),
              std::string::npos)
        << timed.errors;
    EXPECT_TRUE(read_file(dir / "t" / "golden" / "draw_0.kof") ==
                read_file(dir / "one" / "golden" / "draw_0.kof"));
}

}  // namespace
}  // namespace kes
