// Ensembles with a branch point: every draw simulated once to it and the
// scenarios going on from its state give the bytes of unbranched draws, on
// worker threads as on one; scenarios that differ before it are refused
// before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/ensemble.h"
#include "ensemble/task_list.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

// The golden scenario as `name`.kif in `dir`, with line `line` of the
// run-control file replaced by `text` (0: none).
std::string write_scenario(const ScratchDir& dir, const std::string& name, int line = 0,
                           const std::string& text = "") {
    // Several scenarios are written to the same folder and share these two files, so a copy that
    // is already there must not be an error.
    for (const char* f : {"golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(kScenario / f, dir / f, fs::copy_options::overwrite_existing);
    std::istringstream in(read_file(kScenario / "golden.kif"));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) out += (n == line ? text : l) + "\n";
    write_file(dir / (name + ".kif"), out);
    // The path goes back without ".kif", the form in which the ensemble takes its runs.
    return dir.file(name);
}

// Four draws per scenario. A branch_at of -1 asks for no branching; otherwise it is a month
// counted as 12 * year + month - 1.
EnsembleOptions options(std::vector<std::string> runs, const fs::path& out, unsigned jobs,
                        int branch_at) {
    EnsembleOptions o;
    o.runs = std::move(runs);
    o.out = out.string();
    o.draws = 4;
    o.jobs = jobs;
    o.quiet = true;
    o.branch_at = branch_at;
    return o;
}

// June is 5 when January is 0: 12 * 2002 + 5 = 24029.
constexpr int kJune2002 = 12 * 2002 + 5;

// Three scenarios that differ only after 2002/06: the third round's coverage.
std::vector<std::string> scenarios(const ScratchDir& dir) {
    return {write_scenario(dir, "a"), write_scenario(dir, "b", 29, "2003 1 0.9 1 0"),
            write_scenario(dir, "c", 29, "2003 1 0.2 2 1")};
}

TEST(EnsembleBranch, BranchedDrawsAreTheUnbranchedOnesByteForByte) {
    ScratchDir dir;
    const std::vector<std::string> runs = scenarios(dir);
    std::FILE* out = std::tmpfile();
    // The reference is unbranched on 3 workers; the same draws are then branched on 3 workers and
    // on 1.
    ASSERT_EQ(run_ensemble(options(runs, dir / "whole", 3, -1), out, nullptr), 0);
    ASSERT_EQ(run_ensemble(options(runs, dir / "branched", 3, kJune2002), out, nullptr), 0);
    ASSERT_EQ(run_ensemble(options(runs, dir / "one", 1, kJune2002), out, nullptr), 0);
    std::fclose(out);
    for (const char* s : {"a", "b", "c"}) {
        for (int i = 0; i < 4; ++i) {
            for (const char* ext : {".kof", ".dko"}) {
                const std::string draw = std::string(s) + "/draw_" + std::to_string(i) + ext;
                SCOPED_TRACE(draw);
                const std::string whole = read_file(dir / "whole" / draw);
                // Two empty files would compare as equal and prove nothing.
                ASSERT_FALSE(whole.empty());
                // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole
                // output files.
                EXPECT_TRUE(read_file(dir / "branched" / draw) == whole);
                EXPECT_TRUE(read_file(dir / "one" / draw) == whole);
            }
        }
    }
    // The scenarios differ after the branch point.
    EXPECT_FALSE(read_file(dir / "whole/a/draw_0.kof") == read_file(dir / "whole/c/draw_0.kof"));
    EXPECT_EQ(read_file(dir / "branched/summary.csv"), read_file(dir / "whole/summary.csv"));
}

TEST(EnsembleBranch, ScenariosThatDifferBeforeTheBranchPointAreRefusedBeforeAnyDraw) {
    ScratchDir dir;
    const std::string a = write_scenario(dir, "a");
    const std::string late = write_scenario(dir, "late", 28, "2002 1 0.5 2 0");
    struct Case {
        const char* what;
        EnsembleOptions options;
        const char* message;
    };
    // The scenarios of the second case differ too early as well, yet the branch point outside the
    // run is what has to be reported. Only the beginning of that message is given, which is enough
    // for the search below.
    const Case cases[] = {
        {"a round before the branch point", options({a, late}, dir / "ens", 2, kJune2002),
         "--branch-at 2002/06: the scenarios a and late differ before the branch point, so they "
         "cannot share a burn-in: in 2002/01 late has round 2 (coverage 0.5, drug 2, not "
         "selective), and a had round 2 (coverage 0.7, drug 2, not selective)\n"},
        {"a branch point outside the runs", options({a, late}, dir / "ens", 2, 12 * 2011),
         "--branch-at 2011/01 lies outside the run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            run_ensemble(c.options, stdout, nullptr);
            ADD_FAILURE() << "not refused";
        } catch (const Fatal& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Both cases name the same output folder, so one left by the first would also spoil this
        // check for the second.
        EXPECT_FALSE(fs::exists(dir / "ens"));
    }
}

TEST(EnsembleBranch, ATaskListHasOneLinePerDrawThatBranchesFromAStateBesideTheFirstRun) {
    ScratchDir dir;
    const std::vector<std::string> runs = scenarios(dir);
    EnsembleOptions o = options(runs, dir / "ens", 1, kJune2002);
    o.task_list = true;
    o.draws_per_task = 1;
    o.program = "/opt/kes/bin/kesmodel";
    ASSERT_EQ(run_ensemble(o, stdout, nullptr), 0);
    const std::string tasks = read_file(dir / "ens" / "tasks.txt");
    // Three scenarios of four draws are 12 runs but 4 lines: one line takes a draw through a, b
    // and c, because b and c go on from the state that a saves.
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), '\n'), 4);
    const std::string line = tasks.substr(0, tasks.find('\n'));
    const std::string state = "'" + (dir / "ens/a/draw_0.kst").string() + "'";
    const std::string of = " --draw-of '" + dir.file("ens") + "'";
    // The commands are joined by &&, so a scenario resumes only once the state has been saved, and
    // the state is removed only after the commands before it succeeded. The first part spans the
    // end of the run of a and the whole run of b, which fixes their order.
    for (const std::string& part :
         {" --save-state 2002/06 " + state + " --out '" + dir.file("ens/a/draw_0") + "'" + of +
              " -- '" + runs[0] + "' && '/opt/kes/bin/kesmodel' --resume " + state + " --out '" +
              dir.file("ens/b/draw_0") + "'" + of + " -- '" + runs[1] + "' && ",
          " && rm -f -- " + state}) {
        EXPECT_NE(line.find(part), std::string::npos) << line << "\nlacks\n" << part;
    }
}

}  // namespace
}  // namespace kes
