// A fixed small scenario run end to end with a fixed seed: the simulator's
// standard output, crude and detailed output files, and both kinds of report
// tables must equal the checked-in files byte for byte. Any change in the
// random stream, an arithmetic width or a format shows here.
//
// To accept a deliberate change, run with KES_UPDATE_GOLDEN=1 and commit the
// new expected files with a message that says why they changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.h"
#include "format/kof_format.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

const fs::path kGolden = fs::path(KES_SOURCE_DIR) / "tests/golden";
const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const std::string kReport = std::string(KES_BIN_DIR) + "/kesreport";

bool updating() { return std::getenv("KES_UPDATE_GOLDEN") != nullptr; }

std::string dump(const std::string& bytes) {
    return dump_kof(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Compares `actual` with the expected file, or replaces the expected file
// when updating. Crude output files are compared through their text dump,
// which makes a difference readable.
void expect_matches(const std::string& actual, const std::string& expected_name, bool binary) {
    const fs::path expected_path = kGolden / "expected" / expected_name;
    if (updating()) {
        write_file(expected_path, actual);
        return;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " is missing";
    const std::string expected = read_file(expected_path);
    if (binary) {
        EXPECT_EQ(dump(actual), dump(expected)) << expected_name;
    }
    EXPECT_TRUE(actual == expected) << expected_name << " differs from the checked-in bytes";
}

// Copies a scenario folder's input files (not its outputs) into `dir`.
void copy_inputs(const fs::path& from, const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && ext != ".kof" && ext != ".dko" && ext != ".prn" &&
            ext != ".md" && ext != ".csv")
            fs::copy_file(entry.path(), dir / entry.path().filename().string());
    }
}

class Golden : public ::testing::Test {
protected:
    void SetUp() override { copy_inputs(kGolden / "scenario", dir.path()); }
    ScratchDir dir;
};

TEST_F(Golden, ScenarioOutputsAreByteForByteAsCheckedIn) {
    const test::ProcessResult model = run_process(kModel, {"golden"}, dir.path());
    EXPECT_EQ(model.exit_status, 0);
    expect_matches(model.output, "kesmodel_stdout.txt", false);
    expect_matches(read_file(dir / "golden.kof"), "golden.kof", true);
    expect_matches(read_file(dir / "golden.dko"), "golden.dko", false);

    const test::ProcessResult summary = run_process(kReport, {"golden", "0"}, dir.path());
    EXPECT_EQ(summary.exit_status, 0);
    expect_matches(read_file(dir / "golden.prn"), "golden_summary.prn", false);

    const test::ProcessResult detailed = run_process(kReport, {"golden.kof", "1"}, dir.path());
    EXPECT_EQ(detailed.exit_status, 0);
    expect_matches(read_file(dir / "golden.prn"), "golden_detailed.prn", false);
}

// The long tables: run.csv of the golden run, and of an ensemble of three
// draws of it the wide table and the probabilities of elimination.
TEST_F(Golden, LongTablesAreByteForByteAsCheckedIn) {
    ASSERT_EQ(run_process(kModel, {"golden"}, dir.path()).exit_status, 0);
    const test::ProcessResult csv = run_process(kReport, {"--csv", "golden"}, dir.path());
    EXPECT_EQ(csv.exit_status, 0) << csv.output;
    expect_matches(read_file(dir / "golden.csv"), "golden.csv", false);

    const test::ProcessResult ensemble = run_process(
        kModel, {"--draws", "3", "--tables", "ntdmc,summary", "--quiet", "golden"}, dir.path());
    EXPECT_EQ(ensemble.exit_status, 0) << ensemble.output;
    expect_matches(read_file(dir / "golden.ensemble" / "ntdmc.csv"), "golden_ensemble_ntdmc.csv",
                   false);
    std::string probabilities;
    const std::string summary = read_file(dir / "golden.ensemble" / "summary.csv");
    for (std::size_t at = 0, end; at < summary.size(); at = end + 1) {
        end = summary.find('\n', at);
        const std::string line = summary.substr(at, end - at + 1);
        if (at == 0 || line.find(",prob_") != std::string::npos ||
            line.find(",first_year_") != std::string::npos)
            probabilities += line;
    }
    expect_matches(probabilities, "golden_ensemble_probabilities.csv", false);
}

// The shipped example scenarios, run where they stand: their crude (and
// detailed) output, summary table and programme side files as checked in.
TEST(GoldenExamples, ExampleOutputsAreByteForByteAsCheckedIn) {
    struct Case {
        const char* folder;  // under examples/
        const char* run;
        bool detailed;
        bool programme = false;  // antigen counts, pre-TAS and TAS, rounds
    };
    const Case cases[] = {
        {".", "test", false},
        {"endemic", "endemic", false},
        {"mda", "mda", false},
        {"mda", "mda_vc", false},
        {"edge", "edge", true},
        {"edge", "edge_regular", false},
        {"programme", "da", false, true},
        {"programme", "da_peer", false, true},  // months without mf (temporary sterilisation)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        ScratchDir dir;
        copy_inputs(fs::path(KES_SOURCE_DIR) / "examples" / c.folder, dir.path());
        const std::string run = c.run;
        const test::ProcessResult model = run_process(kModel, {run}, dir.path());
        EXPECT_EQ(model.exit_status, 0);
        EXPECT_EQ(model.output, "");
        expect_matches(read_file(dir / (run + ".kof")), "examples/" + run + ".kof", true);
        if (c.detailed)
            expect_matches(read_file(dir / (run + ".dko")), "examples/" + run + ".dko", false);
        EXPECT_EQ(run_process(kReport, {run, "0"}, dir.path()).exit_status, 0);
        expect_matches(read_file(dir / (run + ".prn")), "examples/" + run + ".prn", false);
        if (c.programme) {
            for (const char* side : {".ag.csv", ".tas.csv", ".mda.csv"})
                expect_matches(read_file(dir / (run + side)), "examples/" + run + side, false);
        }
    }
}

TEST_F(Golden, ARunRepeatsExactlyWithItsSeedAndDiffersWithAnother) {
    ASSERT_EQ(run_process(kModel, {"golden"}, dir.path()).exit_status, 0);
    const std::string first = read_file(dir / "golden.kof");
    ASSERT_EQ(run_process(kModel, {"golden"}, dir.path()).exit_status, 0);
    EXPECT_TRUE(read_file(dir / "golden.kof") == first);
    write_file(dir / "kes_seed.dat", "4712\n");
    ASSERT_EQ(run_process(kModel, {"golden"}, dir.path()).exit_status, 0);
    EXPECT_FALSE(read_file(dir / "golden.kof") == first);
}

}  // namespace
}  // namespace kes
