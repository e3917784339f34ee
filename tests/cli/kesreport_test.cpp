#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.h"
#include "common/kof_format.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

const std::string kProgram = std::string(KES_BIN_DIR) + "/kesreport";
const std::string kFilePrompt = "file with crude KESTORAN output (standard extension .kof): ";
const std::string kChoicePrompt = "summary (0) or detailed (1) tables ?: ";
const std::string kSummaryHeader =
    "time,nr.,Mf-prevalence,,Mean Mf-density,,Prev. hydrocele,,Prev. lymphoedema,,Prev. "
    "worms,,Aritm. mean\n"
    "(years),examined,crude,standar-,(Mf-positives),,(males),,crude,stand.,crude,stand.,no. of "
    "adult worms\n"
    ",,,dized,arithm.,geom.,crude,stand.\n"
    "\n";

std::string header_bytes() {
    CrudeHeader h;
    h.n_age_classes = 2;
    h.age_class_bound = {5, 15};
    h.std_weight = {100, 100};
    h.n_mf_classes = 2;
    h.mf_class_bound = {0, 1, kClassSentinel};
    std::vector<unsigned char> bytes;
    encode_header(h, bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::string record_bytes(std::int32_t time) {
    SurveyRecord r;
    r.resize(2, 2);
    r.time = time;
    r.blood_volume = 0.05f;
    r.sex[2].examined = {3, 1, 4};
    r.sex[2].mf_positive = {1, 1, 2};
    std::vector<unsigned char> bytes;
    encode_record(r, 2, 2, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A crude output file of two surveys.
std::string two_surveys() { return header_bytes() + record_bytes(24005) + record_bytes(24017); }

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string output;
};

TEST(KesReport, AsksForWhatTheCommandLineLacks) {
    const Case cases[] = {
        {"no arguments", {}, "run\n0\n", kFilePrompt + kChoicePrompt},
        {"file only", {"run"}, "0\n", kChoicePrompt},
        {"file and choice", {"run", "0"}, "", ""},
        {"answers without line ends", {}, "run\n0", kFilePrompt + kChoicePrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        const auto result = run_process(kProgram, c.args, dir.path(), c.input);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exit_status, 0);
        const std::string table = read_file(dir / "run.prn");
        EXPECT_EQ(table.rfind(kSummaryHeader, 0), 0u);
        EXPECT_NE(table.find("\n2000.42,4,50.000,"), std::string::npos);
        EXPECT_NE(table.find("\n2001.42,4,50.000,"), std::string::npos);
    }
}

TEST(KesReport, NamesOfTheFiles) {
    struct NameCase {
        std::string given, crude, table;
    };
    const std::string long_dir(200, 'd');
    const std::string long_file(200, 'f');
    const NameCase cases[] = {
        {"run", "run.kof", "run.prn"},
        {"run.b.kof", "run.b.kof", "run.prn"},
        {"run.dat", "run.dat", "run.prn"},
        {long_dir + "/" + long_file, long_dir + "/" + long_file + ".kof",
         long_dir + "/" + long_file + ".prn"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.given.substr(0, 20));
        ScratchDir dir;
        fs::create_directories((dir / c.crude).parent_path());
        write_file(dir / c.crude, two_surveys());
        const auto result = run_process(kProgram, {c.given, "1"}, dir.path());
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_NE(read_file(dir / c.table).find("Survey June 2000\n"), std::string::npos);
        EXPECT_EQ(read_file(dir / c.crude), two_surveys());
    }
}

TEST(KesReport, AMissingCrudeFileCreatesNoTable) {
    const Case cases[] = {
        {"argument", {"nope"}, "", "file nope.kof not exists"},
        {"argument with extension", {"nope.dat", "1"}, "", "file nope.dat not exists"},
        {"prompt", {}, "nope\n", kFilePrompt + "file nope.kof not exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto result = run_process(kProgram, c.args, dir.path(), c.input);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

TEST(KesReport, AChoiceThatIsNoNumberRemovesTheTable) {
    const std::string tail =
        "\" is not a number: 0 for the summary table, any other for the "
        "detailed tables\n";
    const Case cases[] = {
        {"argument", {"run", "x"}, "", "the table choice \"x" + tail},
        {"argument with a fraction", {"run", "1.5"}, "", "the table choice \"1.5" + tail},
        {"prompt", {"run"}, "abc\n", kChoicePrompt + "the table choice \"abc" + tail},
        {"empty answer", {"run"}, "\n", kChoicePrompt + "the table choice \"" + tail},
        {"no answer", {"run"}, "", kChoicePrompt + "the table choice \"" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        write_file(dir / "run.prn", "an older table");
        const auto result = run_process(kProgram, c.args, dir.path(), c.input);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"run.kof"});
    }
}

TEST(KesReport, ATableFileThatCannotBeCreated) {
    ScratchDir dir;
    write_file(dir / "run.kof", two_surveys());
    fs::create_directory(dir / "run.prn");
    const auto result = run_process(kProgram, {"run", "0"}, dir.path());
    EXPECT_EQ(result.output, "cannot create the table file run.prn\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(KesReport, AFailedWriteToTheTableFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
    for (const char* choice : {"0", "1"}) {
        SCOPED_TRACE(choice);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        fs::create_symlink("/dev/full", dir / "run.prn");
        const auto result = run_process(kProgram, {"run", choice}, dir.path());
        EXPECT_EQ(result.output, "cannot write the table file run.prn\n");
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST(KesReport, ACrudeFileThatCannotBeRead) {
    ScratchDir dir;
    fs::create_directory(dir / "run.kof");
    const auto result = run_process(kProgram, {"run", "0"}, dir.path());
    EXPECT_EQ(result.output, "cannot read the crude output file run.kof\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(KesReport, ACrudeFileNamedLikeItsTableIsNotOverwritten) {
    ScratchDir dir;
    write_file(dir / "run.prn", two_surveys());
    const auto result = run_process(kProgram, {"run.prn", "0"}, dir.path());
    EXPECT_EQ(result.output,
              "the table file run.prn would replace the crude output file it is made from\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(dir / "run.prn"), two_surveys());
}

TEST(KesReport, AHeaderAloneIsAWholeFile) {
    for (const char* choice : {"0", "1"}) {
        SCOPED_TRACE(choice);
        ScratchDir dir;
        write_file(dir / "run.kof", header_bytes());
        const auto result = run_process(kProgram, {"run", choice}, dir.path());
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(dir / "run.prn"), std::string(choice) == "0" ? kSummaryHeader : "");
    }
}

TEST(KesReport, DamagedFilesKeepTheCompleteRecords) {
    struct DamageCase {
        const char* what;
        std::string bytes;
        std::string output;
        std::string complete;  // the crude file whose table the damaged one gives
    };
    const std::string whole = two_surveys();
    const std::string first = header_bytes() + record_bytes(24005);
    std::string bad_count = header_bytes();
    bad_count[3] = '\x80';  // a negative number of age classes
    const DamageCase cases[] = {
        {"record cut short", whole.substr(0, whole.size() - 5),
         "file run.kof ends in an incomplete survey record; the complete ones are in run.prn\n",
         first},
        {"record of one byte", first + "x",
         "file run.kof ends in an incomplete survey record; the complete ones are in run.prn\n",
         first},
        {"header cut short", header_bytes().substr(0, 10), "file run.kof ends inside its header\n",
         ""},
        {"empty file", "", "file run.kof ends inside its header\n", ""},
        {"impossible counts", bad_count,
         "file run.kof has a damaged header: its class counts are impossible\n", ""},
    };
    for (const DamageCase& c : cases) {
        for (const char* choice : {"0", "1"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", choice " << choice);
            ScratchDir dir;
            write_file(dir / "run.kof", c.bytes);
            const auto result = run_process(kProgram, {"run", choice}, dir.path());
            EXPECT_EQ(result.output, c.output);
            EXPECT_EQ(result.exit_status, 1);
            std::string expected;
            if (!c.complete.empty()) {
                ScratchDir good;
                write_file(good / "run.kof", c.complete);
                EXPECT_EQ(run_process(kProgram, {"run", choice}, good.path()).exit_status, 0);
                expected = read_file(good / "run.prn");
                EXPECT_FALSE(expected.empty());
            }
            EXPECT_TRUE(fs::exists(dir / "run.prn"));
            EXPECT_EQ(read_file(dir / "run.prn"), expected);
        }
    }
}

}  // namespace
}  // namespace kes
