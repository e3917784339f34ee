// A run resumed from a state saved at the end of month m writes the same
// output files, byte for byte, as the unbroken run (the crude and detailed
// output files, and the programme's side files): on the golden scenario and
// every shipped example (test::shipped_scenarios), at the first month, one
// inside the warm-up, the month before the first round, the first survey
// month, a month some years into the rounds and the last month.
// The run that saves the state writes the unbroken run's bytes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/process.h"
#include "golden/shipped_scenarios.h"
#include "input/input.h"
#include "model/model.h"
#include "model/model_options.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;

const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";

void copy_inputs(const fs::path& from, const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && ext != ".kof" && ext != ".dko" && ext != ".prn" &&
            ext != ".md")
            fs::copy_file(entry.path(), dir / entry.path().filename().string());
    }
}

// The months at which the state is saved: the first, one inside the warm-up,
// the month before the first round, some years into the rounds, the first
// survey month, the last.
std::vector<int> save_months(const RunControl& run) {
    std::set<int> months{0, std::min(60, run.n_months), run.n_months};
    const auto within = [&](int m) { return m >= 0 && m <= run.n_months; };
    if (run.n_rounds > 0 && run.round_month[0] >= 1 && run.round_month[0] <= run.n_months) {
        months.insert(run.round_month[0] - 1);
        // And in the middle of the programme (in the examples with a
        // stopping rule, between its TAS).
        if (within(run.round_month[0] + 105)) months.insert(run.round_month[0] + 105);
    }
    if (run.n_surveys > 0 && run.survey_month[0] >= 0 && run.survey_month[0] <= run.n_months)
        months.insert(run.survey_month[0]);
    return {months.begin(), months.end()};
}

class ResumedRun : public ::testing::TestWithParam<fs::path> {};

TEST_P(ResumedRun, WritesTheUnbrokenRunsBytesFromEveryMonthSaved) {
    const fs::path& control = GetParam();
    ScratchDir dir;
    copy_inputs(control.parent_path(), dir.path());
    const std::string run = control.stem().string();

    ASSERT_EQ(run_process(kModel, {run}, dir.path()).exit_status, 0);
    // Every output of the unbroken run, by its extension.
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const char* ext : {".kof", ".dko", ".ag.csv", ".tas.csv", ".mda.csv"})
        if (fs::exists(dir / (run + ext))) outputs.emplace_back(ext, read_file(dir / (run + ext)));
    ASSERT_EQ(outputs.front().first, ".kof");

    Model model;
    read_input(model, dir.file(run + ".kif"));
    const std::vector<int> months = save_months(model.run);
    ASSERT_GE(months.size(), 3u);
    for (const int m : months) {
        const std::string when = year_month_text(model.run.start_month + m);
        SCOPED_TRACE(run + " saved at " + when);
        const test::ProcessResult saved =
            run_process(kModel, {"--save-state", when, "s.kst", "--out", "saved", run}, dir.path());
        ASSERT_EQ(saved.exit_status, 0) << saved.output;
        EXPECT_TRUE(read_file(dir / "saved.kof") == outputs.front().second);
        const test::ProcessResult resumed =
            run_process(kModel, {"--resume", "s.kst", "--out", "resumed", run}, dir.path());
        ASSERT_EQ(resumed.exit_status, 0) << resumed.output;
        EXPECT_EQ(resumed.output, "");
        for (const auto& [ext, bytes] : outputs) {
            // The side files name the run's scenario, whatever --out names them.
            EXPECT_TRUE(read_file(dir / ("resumed" + ext)) == bytes) << ext << " differs";
            fs::remove(dir / ("resumed" + ext));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndGolden, ResumedRun,
                         ::testing::ValuesIn(test::shipped_scenarios()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             return test::scenario_test_name(info.param);
                         });

}  // namespace
}  // namespace kes
