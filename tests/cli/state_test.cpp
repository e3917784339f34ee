// kesmodel's saved states as a process: the options, their refusals, a state
// file that appears only with a complete run, and a task list whose lines
// branch from a state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/process.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

void copy_scenario(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(kScenario))
        fs::copy_file(entry.path(), dir / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KesModelState, OptionsThatCannotGoTogetherAreRefusedWithTheHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the first line on standard output
    };
    const Case cases[] = {
        {{"--resume", "s.kst", "--seed", "5", "golden"},
         "kesmodel: --seed has no meaning with --resume: the random stream goes on from the saved "
         "state"},
        {{"--save-state", "2000/13", "s.kst", "golden"},
         "kesmodel: --save-state: the month 13 of \"2000/13\" is outside 1 to 12"},
        {{"--save-state", "2000-7", "s.kst", "golden"},
         "kesmodel: --save-state: \"2000-7\" is not a month: give YEAR or YEAR/MONTH (2000/7)"},
        {{"--save-state", "2000"}, "kesmodel: --save-state: 2 required YEAR[/MONTH] FILE missing"},
        {{"--check", "--resume", "s.kst", "golden"},
         "kesmodel: --check only checks the input: give it without --save-state and --resume"},
        {{"--draws", "2", "--save-state", "2000", "s.kst", "golden"},
         "kesmodel: an ensemble saves no state file and resumes from none: give --branch-at "
         "YEAR[/MONTH] for draws that share their burn-in"},
        {{"--branch-at", "2000", "golden"},
         "kesmodel: --branch-at is an option of ensembles: give --draws R"},
        {{"--draws", "2", "--branch-at", "2000/0", "golden"},
         "kesmodel: --branch-at: the month 0 of \"2000/0\" is outside 1 to 12"},
        {{"--future-seed", "2000/7", "0", "golden"},
         "kesmodel: --future-seed: the seed 0 would mean the clock: give a non-zero seed"},
        {{"--draws", "2", "--future-seed", "2000/7", "5", "golden"},
         "kesmodel: --future-seed starts the stream of one run afresh: give it without --draws, "
         "--check, the options of calibrations and --batch-of (a projection gives each of its "
         "draws a future of its own)"},
    };
    ScratchDir dir;
    copy_scenario(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.message);
        EXPECT_NE(r.output.find("Usage: kesmodel"), std::string::npos);
    }
    EXPECT_EQ(files_in(dir.path()).size(), 4u) << "something was written";
}

// Every kind of refusal, each with its whole message: the run reads the whole
// state file and compares its settings before it creates any output.
TEST(KesModelState, ARunThatCannotSaveOrResumeWritesNothing) {
    ScratchDir dir;
    copy_scenario(dir.path());
    ASSERT_EQ(
        run_process(kModel, {"--save-state", "2001", "good.kst", "golden"}, dir.path()).exit_status,
        0);
    const std::string good = read_file(dir / "good.kst");
    write_file(dir / "cut.kst", good.substr(0, 100));
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 1;
    write_file(dir / "damaged.kst", damaged);
    std::string other_format = good;
    other_format[8] = 9;  // the format version follows the magic number
    write_file(dir / "format9.kst", other_format);
    // A run whose initial size differs: a setting used from the first month.
    std::string kif = read_file(dir / "golden.kif");
    kif.replace(kif.find("\n300\n"), 5, "\n301\n");
    write_file(dir / "other.kif", kif);
    fs::remove(dir / "golden.kof");
    fs::remove(dir / "golden.dko");
    const std::vector<std::string> before = files_in(dir.path());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--save-state", "1980", "s.kst", "golden"},
         "--save-state 1980/01 lies outside the run, which goes from 1990/01 to 2010/01\n"},
        {{"--resume", "missing.kst", "golden"}, "missing.kst: no such state file\n"},
        {{"--resume", "cut.kst", "golden"},
         "cut.kst: is cut short (100 bytes): it was not written to its end, or was copied in "
         "part\n"},
        {{"--resume", "golden.kif", "golden"},
         "golden.kif: is not a saved state of kesmodel (it does not begin as one)\n"},
        {{"--resume", "damaged.kst", "golden"},
         "damaged.kst: is damaged: its checksum does not match its content\n"},
        {{"--resume", "format9.kst", "golden"},
         "format9.kst: is a saved state of format version 9; this kesmodel reads format version "
         "3\n"},
        {{"--resume", "good.kst", "other"},
         "other.kif: cannot go on from good.kst (saved at the end of 2001/01 by golden.kif): the "
         "initial population size (initial_size, run-control file) is 301 in this run, and 300 in "
         "the run that "
         "saved the state. Up to 2001/01 a run must have the settings of the run that saved the "
         "state; only later ones may differ\n"},
        {{"--resume", "good.kst", "--save-state", "2000", "s.kst", "golden"},
         "--save-state 2000/01 is not after the month of the state it goes on from (2001/01)\n"},
        {{"--save-state", "2005", "./golden.kof", "golden"},
         "--save-state ./golden.kof: the state file would be the run's own .kof file; give it "
         "another name\n"},
        {{"--save-state", "2005", "golden.kif", "golden"},
         "--save-state golden.kif: is there and is not a saved state, which a state file would "
         "replace; give it another name\n"},
        {{"--resume", "good.kst", "--save-state", "2005", ".", "golden"},
         "--save-state .: is there and is not a file; give the state file another name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, c.message);
        EXPECT_EQ(files_in(dir.path()), before);
    }
    // An earlier state is replaced, here by the one it goes on from.
    EXPECT_EQ(
        run_process(kModel, {"--resume", "good.kst", "--save-state", "2005", "good.kst", "golden"},
                    dir.path())
            .exit_status,
        0);
    EXPECT_FALSE(read_file(dir / "good.kst") == good);
}

// The state file takes its name with the run's outputs, when the run is
// complete: a run stopped after its save point leaves none of them.
TEST(KesModelState, AStateFileAppearsOnlyWithAFinishedRun) {
    ScratchDir dir;
    copy_scenario(dir.path());
    std::string kif = read_file(dir / "golden.kif");
    kif.replace(kif.find("\n2010\n"), 6, "\n9000\n");  // a run of minutes
    write_file(dir / "golden.kif", kif);
    test::BackgroundProcess run;
    test::start_process(run, kModel, {"--save-state", "1991", "s.kst", "golden"}, dir.path(),
                        dir / "out.txt", dir / "err.txt");
    const auto partial = [&] {
        int n = 0;
        for (const std::string& name : files_in(dir.path()))
            n += name.find(".partial") != std::string::npos ? 1 : 0;
        return n;
    };
    // The crude and detailed output files, and the state file once saved.
    for (int i = 0; i < 2000 && partial() < 3; ++i) usleep(10000);
    ASSERT_EQ(partial(), 3);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(partial(), 0);
    EXPECT_FALSE(fs::exists(dir / "s.kst"));
    EXPECT_FALSE(fs::exists(dir / "golden.kof"));
}

// The lines of a branched task list, run by the shell one after another,
// give the draws of the same ensemble run in one process without a branch.
TEST(KesModelState, ABranchedTaskListGivesTheDrawsOfAnUnbranchedEnsemble) {
    ScratchDir dir;
    copy_scenario(dir.path());
    std::string kif = read_file(dir / "golden.kif");
    write_file(dir / "a.kif", kif);
    kif.replace(kif.find("2003 1 0.7 1 0"), 14, "2003 1 0.9 1 0");
    write_file(dir / "b.kif", kif);
    ASSERT_EQ(
        run_process(kModel, {"--draws", "2", "--quiet", "--out", "whole", "a", "b"}, dir.path())
            .exit_status,
        0);
    ASSERT_EQ(run_process(kModel,
                          {"--draws", "2", "--branch-at", "2002/6", "--task-list",
                           "--draws-per-task", "1", "--quiet", "--out", "tasks", "a", "b"},
                          dir.path())
                  .exit_status,
              0);
    std::istringstream lines(read_file(dir / "tasks" / "tasks.txt"));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n)
        ASSERT_EQ(run_process("/bin/sh", {"-c", line}, dir.path()).exit_status, 0) << line;
    EXPECT_EQ(n, 2);
    for (const char* draw : {"a/draw_0.kof", "a/draw_1.dko", "b/draw_0.kof", "b/draw_1.kof"}) {
        SCOPED_TRACE(draw);
        EXPECT_TRUE(read_file(dir / "tasks" / draw) == read_file(dir / "whole" / draw));
    }
    EXPECT_FALSE(fs::exists(dir / "tasks" / "a" / "draw_0.kst")) << "the state is left";
}

}  // namespace
}  // namespace kes
