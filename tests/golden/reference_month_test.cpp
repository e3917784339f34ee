// Runs make their months with run_month, which does the work of
// reference_month in fewer passes over the persons, on the SIMD target that
// the run takes (model/person_kernel.h). Every shipped example and the
// golden scenario, run in the process from the same seed the reference's way
// and run_month's on each target this processor runs (scalar among them),
// must give the same bytes in every output file and leave the stream where
// the reference leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "golden/shipped_scenarios.h"
#include "model/model.h"
#include "model/person_kernel.h"
#include "model/run.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

// The seed of the seed file beside the run-control file.
int seed_beside(const fs::path& control) {
    std::ifstream in(control.parent_path() / "kes_seed.dat");
    int seed = 0;
    in >> seed;
    return seed;
}

// Every file a run left in `dir`, by name.
std::map<std::string, std::string> outputs(const test::ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = test::read_file(entry.path());
    return files;
}

struct Outcome {
    std::map<std::string, std::string> files;
    std::uint32_t stream = 0;
};

// The reference's months, or run_month's on `target`.
Outcome run(const fs::path& control, bool reference, SimdTarget target = SimdTarget::scalar) {
    test::ScratchDir dir;
    const std::string name = control.stem().string();
    RunRequest request{control.string(), dir.file(name), seed_beside(control)};
    request.input_warnings = false;
    request.reference_months = reference;
    request.simd = target;
    Model model;
    run_simulation(model, request);
    return Outcome{outputs(dir), model.random.state};
}

class ReferenceMonth : public ::testing::TestWithParam<fs::path> {};

TEST_P(ReferenceMonth, RunsGiveTheReferenceMonthsBytes) {
    const fs::path& control = GetParam();
    ASSERT_NE(seed_beside(control), 0);
    const Outcome reference = run(control, true);
    ASSERT_GE(reference.files.size(), 1u);
    for (const SimdTarget target : runnable_simd_targets()) {
        SCOPED_TRACE(simd_target_name(target));
        const Outcome fast = run(control, false, target);
        EXPECT_EQ(fast.stream, reference.stream);
        ASSERT_EQ(fast.files.size(), reference.files.size());
        for (const auto& [name, bytes] : fast.files) {
            SCOPED_TRACE(name);
            ASSERT_EQ(reference.files.count(name), 1u);
            EXPECT_TRUE(bytes == reference.files.at(name));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndGolden, ReferenceMonth,
                         ::testing::ValuesIn(test::shipped_scenarios()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             return test::scenario_test_name(info.param);
                         });

// The list (of this test and of the resumed runs' test) holds every shipped
// example, those whose programme writes side files among them.
TEST(ShippedScenarios, AreTheExamplesAndTheGoldenScenario) {
    const std::vector<fs::path> scenarios = test::shipped_scenarios();
    std::size_t programme = 0;
    for (const fs::path& control : scenarios)
        programme += control.parent_path().filename() == "programme" ? 1 : 0;
    EXPECT_GE(scenarios.size(), 9u);
    EXPECT_GE(programme, 2u);
}

}  // namespace
}  // namespace kes
