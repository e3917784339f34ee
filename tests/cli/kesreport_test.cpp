/*
 * Runs the kesreport program as a child process in a fresh scratch directory for each run or group
 * of runs, and compares its standard output, standard error, exit status and the files left
 * behind. Most inputs are small crude output files built in memory with the format library's own
 * encoders: a header followed directly by survey records, which the tests then leave whole, cut or
 * alter byte by byte. A successful run turns the crude file into a .prn table. A refused one must
 * exit with 1, print its exact message and leave an earlier table untouched, with no temporary
 * file beside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

const std::string kProgram = std::string(KES_BIN_DIR) + "/kesreport";
// Neither prompt ends in a newline, so when a run fails after a prompt its message follows on the
// same line. The expected outputs below are therefore plain concatenations of prompt and message.
const std::string kFilePrompt = "file with crude KESTORAN output (standard extension .kof): ";
const std::string kChoicePrompt = "summary (0) or detailed (1) tables ?: ";
// This must match byte for byte, including the blank line at the end. That last newline is also
// what lets a search for "\n2000.42" find the first data row.
const std::string kSummaryHeader =
    "time,nr.,Mf-prevalence,,Mean Mf-density,,Prev. hydrocele,,Prev. lymphoedema,,Prev. "
    "worms,,Aritm. mean\n"
    "(years),examined,crude,standar-,(Mf-positives),,(males),,crude,stand.,crude,stand.,no. of "
    "adult worms\n"
    ",,,dized,arithm.,geom.,crude,stand.\n"
    "\n";

// Encodes a header with two age classes and two mf classes. The mf bounds need one entry more than
// there are classes, the last being the sentinel. The class counts must agree with those in
// record_bytes, because the size and layout of a record depend on them.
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

// Encodes one survey for the header above. The time counts months from year 0 with January as 0:
// 24005 = 2000 * 12 + 5 is June 2000, printed as 2000.42 in the summary, and 24017 is the same
// month a year later.
std::string record_bytes(std::int32_t time) {
    SurveyRecord r;
    r.resize(2, 2);
    r.time = time;
    r.blood_volume = 0.05f;
    // Two age classes and the all-ages cell; the both-sexes block is the
    // men's plus the women's, as in every file a run writes.
    r.sex[0].examined = {2, 1, 3};
    r.sex[0].mf_positive = {1, 1, 2};
    // The frequencies run cell by cell with two mf classes each: {1, 1}, {0, 1} and {1, 2} for the
    // two age classes and all ages. Each pair must add up to the cell's examined count, here 2, 1
    // and 3, since the program refuses a record where it does not.
    r.sex[0].mf_count_freq = {1, 1, 0, 1, 1, 2};
    // One woman, in the first age class and the lowest mf class. No woman is counted as positive,
    // so her block gets neither a positive count nor means.
    r.sex[1].examined = {1, 0, 1};
    r.sex[1].mf_count_freq = {1, 0, 0, 0, 1, 0};
    r.sex[2].examined = {3, 1, 4};
    // Two positives of four examined give the crude prevalence of 50.000 that the summary rows are
    // searched for.
    r.sex[2].mf_positive = {1, 1, 2};
    r.sex[2].mf_count_freq = {2, 1, 0, 1, 2, 2};
    // Men and both sexes share the same means because all the positives are men. The all-ages
    // arithmetic mean is (2 + 3) / 2 = 2.5; the geometric one is taken over the values plus one,
    // then lowered by one.
    for (int s : {0, 2}) {
        r.sex[static_cast<std::size_t>(s)].mf_arithmetic_mean = {2.0f, 3.0f, 2.5f};
        r.sex[static_cast<std::size_t>(s)].mf_geometric_mean = {2.0f, 3.0f,
                                                                2.4641016f};  // sqrt(3 * 4) - 1
    }
    std::vector<unsigned char> bytes;
    encode_record(r, 2, 2, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A crude output file of two surveys.
std::string two_surveys() { return header_bytes() + record_bytes(24005) + record_bytes(24017); }

// Lists the names directly inside a directory, without descending. A directory iterator gives no
// fixed order, so the names are sorted to make comparison with a literal list valid. Comparing the
// whole list also exposes a forgotten temporary file, whatever its name.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// One run of the program, shared by several tests: the arguments, the text fed to standard input,
// and the exact standard output expected, prompts included.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string output;
};

// Each missing argument is asked for in turn, file first and then choice, and what is given on the
// command line is not asked again. The last case ends its input without a newline, so an answer
// closed by the end of input must count too.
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
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // table begins with the header.
        EXPECT_EQ(table.rfind(kSummaryHeader, 0), 0u);
        EXPECT_NE(table.find("\n2000.42,4,50.000,"), std::string::npos);
        EXPECT_NE(table.find("\n2001.42,4,50.000,"), std::string::npos);
    }
}

// A name without an extension gets .kof, while a name with one is read as given. The table name
// drops everything from the first dot of the file name, not the last: run.b.kof gives run.prn, not
// run.b.prn.
TEST(KesReport, NamesOfTheFiles) {
    struct NameCase {
        std::string given, crude, table;
    };
    // Each part stays under the usual limit of 255 characters for one name, yet the relative path
    // comes to 405 characters with its extension. A fixed buffer of 256 in the program would cut
    // it.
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

// The first and last cases supply no choice at all, yet the message is about the file. The crude
// file must therefore be looked for before the choice is asked or its absence reported.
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

// The choice has to be a whole number, so 1.5 is refused as well as letters and an empty answer. A
// refusal at the prompt comes after the prompt text, one from the command line stands alone.
TEST(KesReport, AChoiceThatIsNoNumberLeavesAnEarlierTableAlone) {
    const std::string tail =
        "\" is not a number: 0 for the summary table, any other for the "
        "detailed tables\n";
    const Case cases[] = {
        {"argument", {"run", "x"}, "", "the table choice \"x" + tail},
        {"argument with a fraction", {"run", "1.5"}, "", "the table choice \"1.5" + tail},
        {"prompt", {"run"}, "abc\n", kChoicePrompt + "the table choice \"abc" + tail},
        {"empty answer", {"run"}, "\n", kChoicePrompt + "the table choice \"" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        write_file(dir / "run.prn", "an older table");
        const auto result = run_process(kProgram, c.args, dir.path(), c.input);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exit_status, 1);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma in the list would otherwise split the macro's arguments.
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"run.kof", "run.prn"}));
        EXPECT_EQ(read_file(dir / "run.prn"), "an older table");
    }
}

// The last two cases meet the end of standard input where an answer is needed. Unlike an empty
// line, which is a bad answer, this is treated as a usage error, and the expected output shows
// that the prompt itself must not appear.
TEST(KesReport, HelpVersionUsageAndCommandLinesThatAreRefused) {
    struct UsageCase {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int exit_status;
        std::string begins;  // the output begins with this; of a refusal, its first line
    };
    const std::string usage = "Usage: kesreport [OPTIONS] [file] [choice]\n";
    const std::string hint = "Run with --help for the options.\n";
    const UsageCase cases[] = {
        {"help", {"--help"}, "", 0, "KESTORAN report"},
        {"short help", {"-h"}, "", 0, "KESTORAN report"},
        {"unknown option", {"--bogus", "run", "0"}, "", 1, "kesreport: unknown option --bogus\n"},
        {"--csv without a file",
         {"--csv"},
         "",
         1,
         "kesreport: --csv needs the crude output file: kesreport --csv FILE\n"},
        {"no answer to the choice",
         {"run"},
         "",
         1,
         "kesreport: the table choice is not given, and standard input is at its end\n"},
        {"no answer at all",
         {},
         "",
         1,
         "kesreport: the crude output file is not given, and standard input is at its end\n"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        const auto result = run_process(kProgram, c.args, dir.path(), c.input);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.output.substr(0, c.begins.size()), c.begins) << result.output;
        // The help shows the usage with an example. A refusal, or an answer
        // that cannot come, gives the reason, the one-line usage and where
        // the options are: no prompt, and not the whole help.
        if (c.exit_status != 0) {
            // A refusal is compared in full, so the prefix check above matters mainly for the
            // help, whose remaining text is left free to change.
            EXPECT_EQ(result.output, c.begins + usage + hint);
        } else {
            EXPECT_NE(result.output.find(usage), std::string::npos);
            EXPECT_NE(result.output.find("Example"), std::string::npos);
        }
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"run.kof"});
    }
    ScratchDir dir;
    const auto version = run_process(kProgram, {"--version"}, dir.path());
    EXPECT_EQ(version.output.rfind("kesreport 1.", 0), 0u) << version.output;
    EXPECT_EQ(version.exit_status, 0);
    // A negative choice is a number, not an option; a further argument is ignored.
    write_file(dir / "run.kof", two_surveys());
    // Any non-zero choice selects the detailed tables, so -1 must produce a "Survey June 2000"
    // heading instead of an unknown-option refusal.
    const auto negative = run_process(kProgram, {"run", "-1", "more"}, dir.path());
    EXPECT_EQ(negative.exit_status, 0);
    EXPECT_EQ(negative.errors, "kesreport: the argument \"more\" after the choice is ignored\n");
    EXPECT_NE(read_file(dir / "run.prn").find("Survey June 2000\n"), std::string::npos);
}

// The text is read as if it were a binary header. Its first four bytes, "/ a ", make a class count
// in the hundreds of millions, so the file is refused on its counts before any record is looked
// at.
TEST(KesReport, AFileThatIsNotACrudeOutputFileIsNamedSo) {
    ScratchDir dir;
    write_file(dir / "run.kif", "/ a run-control file\nrun_parameters.txt\nrun_drugs.txt\n5 0 0\n");
    const auto result = run_process(kProgram, {"run.kif", "0"}, dir.path());
    EXPECT_EQ(result.output,
              "file run.kif is not a crude output file of kesmodel, or its header is damaged: its "
              "class counts are impossible\n");
    EXPECT_EQ(result.exit_status, 1);
}

// A crude output file cut on the border of a record (an interrupted copy)
// reads as a run with fewer surveys: beside its run-control file, the tables
// are written with a warning, and --check refuses the copy; a whole one
// passes, and a file without its run-control file beside it is only checked
// whole.
TEST(KesReport, ACrudeFileCutOnARecordBorderBesideItsRunControlFile) {
    ScratchDir dir;
    const fs::path scenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(scenario / f, dir / f);
    const std::string whole =
        read_file(fs::path(KES_SOURCE_DIR) / "tests/golden/expected/golden.kof");
    // The arguments are the golden scenario's class counts and must follow it if they change. With
    // other counts the cut would fall inside a record, and the run would fail as damaged instead
    // of showing two whole surveys.
    const std::size_t cut = header_size(4, 4) + 2 * record_size(4, 4);
    // Guards the premise of the test: with two surveys or fewer in the golden file there would be
    // nothing to cut off.
    ASSERT_LT(cut, whole.size());
    write_file(dir / "golden.kof", whole.substr(0, cut));
    const std::string warning =
        "file golden.kof holds 2 survey records, and its run-control file golden.kif has 4 "
        "surveys (the last in 2009/01): it may have been cut short, as by a copy that was "
        "interrupted, and its tables show the first 2 only. kesreport --check golden holds a "
        "copy against its run-control file\n";
    // The element type is spelled out because nested plain braces give the range loop nothing to
    // deduce a type from. Both the summary table and --csv must succeed and put the warning on
    // standard error, away from the output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"golden", "0"}, std::vector<std::string>{"--csv", "golden"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = run_process(kProgram, args, dir.path());
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.errors, warning);
    }
    // The same mismatch that is only a warning when tables are made is a failure here: exit status
    // 1, with the finding on standard output and worded as certain.
    auto check = run_process(kProgram, {"--check", "golden"}, dir.path());
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.output,
              "file golden.kof holds 2 survey records, and its run-control file golden.kif has 4 "
              "surveys (the last in 2009/01): it is cut short, as by a copy that was "
              "interrupted\n");

    write_file(dir / "golden.kof", whole);
    check = run_process(kProgram, {"--check", "golden"}, dir.path());
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.output,
              "file golden.kof: whole, 4 survey records from 2000/07 to 2009/01, those of its "
              "run-control file golden.kif\n");
    EXPECT_EQ(run_process(kProgram, {"golden", "0"}, dir.path()).errors, "");
    // Without the run-control file nothing tells how many surveys there should be, so the very
    // bytes refused above now pass as a whole file of two records.
    fs::remove(dir / "golden.kif");
    write_file(dir / "golden.kof", whole.substr(0, cut));
    check = run_process(kProgram, {"--check", "golden"}, dir.path());
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.output,
              "file golden.kof: whole, 2 survey records from 2000/07 to 2003/07 (no run-control "
              "file golden.kif beside it that reads, to hold them against)\n");
    EXPECT_FALSE(fs::exists(dir / "golden.prn.partial"));
}

TEST(KesReport, ATableFileThatCannotBeCreated) {
    ScratchDir dir;
    write_file(dir / "run.kof", two_surveys());
    // A directory already holding the table's name blocks it, and the reason given after the file
    // name is the system's own error text.
    fs::create_directory(dir / "run.prn");
    const auto result = run_process(kProgram, {"run", "0"}, dir.path());
    EXPECT_EQ(result.output, "cannot create the table file run.prn: Is a directory\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(KesReport, AFailedWriteToTheTableFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
    for (const char* choice : {"0", "1"}) {
        SCOPED_TRACE(choice);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        // Every write to /dev/full fails for lack of space. The expected error can arise only if
        // the output reaches the device through the link; a temporary file later renamed over the
        // link would succeed and replace it.
        fs::create_symlink("/dev/full", dir / "run.prn");
        const auto result = run_process(kProgram, {"run", choice}, dir.path());
        EXPECT_EQ(result.output, "cannot write the table file run.prn: No space left on device\n");
        EXPECT_EQ(result.exit_status, 1);
    }
}

// A write that fails (here: beyond the largest file size allowed) keeps an
// earlier table of the same name and leaves no temporary file.
TEST(KesReport, AFailedWriteKeepsAnEarlierTable) {
    for (const char* choice : {"0", "1"}) {
        SCOPED_TRACE(choice);
        ScratchDir dir;
        write_file(dir / "run.kof", two_surveys());
        write_file(dir / "run.prn", "an older table");
        test::BackgroundProcess report;
        // The last two arguments are the standard input descriptor, with -1 for none, and the file
        // size limit. The summary header alone has 241 characters, so 200 is exceeded even before
        // the first survey row, while the short error message still fits in out.txt.
        test::start_process(report, kProgram, {"run", choice}, dir.path(), dir / "out.txt",
                            dir / "err.txt", -1, 200);
        EXPECT_EQ(report.wait(), 1);
        EXPECT_EQ(read_file(dir / "out.txt"),
                  "cannot write the table file run.prn: File too large\n");
        EXPECT_EQ(read_file(dir / "run.prn"), "an older table");
        EXPECT_EQ(files_in(dir.path()),
                  (std::vector<std::string>{"err.txt", "out.txt", "run.kof", "run.prn"}));
    }
}

// Stopped while it waits for its choice: the temporary table is removed, an
// earlier one stays, and the program says so and ends with status 1.
TEST(KesReport, AnInterruptedReportKeepsAnEarlierTable) {
    ScratchDir dir;
    write_file(dir / "run.kof", two_surveys());
    write_file(dir / "run.prn", "an older table");
    int input[2];
    ASSERT_EQ(pipe(input), 0);  // kept open and empty: the prompt waits
    test::BackgroundProcess report;
    test::start_process(report, kProgram, {"run"}, dir.path(), dir / "out.txt", dir / "err.txt",
                        input[0]);
    // Only this process's copy of the read end is closed; the child has its own. The write end
    // must stay open until the child has ended, or the child would see the end of input and refuse
    // the run as a missing answer instead of waiting.
    close(input[0]);
    auto partial = [&] {
        for (const std::string& name : files_in(dir.path()))
            if (name.find(".partial") != std::string::npos) return true;
        return false;
    };
    // Polls every 10 ms for up to about 20 seconds. The signal is sent only once the temporary
    // table exists, since an earlier one could arrive before there was anything to remove. It also
    // shows that the table is opened before the choice is answered.
    for (int i = 0; i < 2000 && !partial(); ++i) usleep(10000);
    ASSERT_TRUE(partial());
    kill(report.pid, SIGINT);
    EXPECT_EQ(report.wait(), 1);
    close(input[1]);
    EXPECT_EQ(read_file(dir / "err.txt"),
              "\nkesreport: interrupted by SIGINT; unfinished output files removed\n");
    EXPECT_EQ(read_file(dir / "run.prn"), "an older table");
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"err.txt", "out.txt", "run.kof", "run.prn"}));
}

// Only a regular file is read: /dev/zero would give a table without end.
TEST(KesReport, ACrudeFileThatIsNoRegularFile) {
    for (const char* target : {"", "/dev/zero"}) {
        SCOPED_TRACE(target);
        // The case without a target puts a directory in place of the crude file; the device case
        // is passed over on systems that lack the device.
        if (*target != '\0' && !fs::exists(target)) continue;
        ScratchDir dir;
        if (*target == '\0')
            fs::create_directory(dir / "run.kof");
        else
            fs::create_symlink(target, dir / "run.kof");
        const auto result = run_process(kProgram, {"run", "0"}, dir.path());
        EXPECT_EQ(result.output,
                  "cannot read the crude output file run.kof: it is not a regular file\n");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_FALSE(fs::exists(dir / "run.prn"));
    }
}

// Given with its extension, run.prn is read as it stands, and the table name derived from it is
// run.prn again. The program must notice this before it writes, or the result would destroy its
// own source.
TEST(KesReport, ACrudeFileNamedLikeItsTableIsNotOverwritten) {
    ScratchDir dir;
    write_file(dir / "run.prn", two_surveys());
    const auto result = run_process(kProgram, {"run.prn", "0"}, dir.path());
    EXPECT_EQ(result.output,
              "the table file run.prn would replace the crude output file it is made from\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(dir / "run.prn"), two_surveys());
}

// A run with no surveys is valid. The summary then consists of its column header alone, while the
// detailed tables, which are written per survey, come out as an empty file.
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

// A damaged or unfinished crude output file gives no table, and an earlier
// table of the same name stays as it was.
TEST(KesReport, DamagedFilesGiveNoTable) {
    struct DamageCase {
        const char* what;
        std::string bytes;
        std::string output;
    };
    const std::string whole = two_surveys();
    const std::string first = header_bytes() + record_bytes(24005);
    std::string bad_count = header_bytes();
    // The first field of the file is the number of age classes, stored with its low byte first.
    // Setting the top bit of its fourth byte turns 2 into -2147483646.
    bad_count[3] = '\x80';  // a negative number of age classes
    std::string bad_record = record_bytes(24017);
    // The offset is 344: 8 bytes of time and blood volume, then the men's and the women's blocks
    // of 3 cells * 14 values * 4 bytes = 168 each. That lands on the low byte of the first
    // examined count for both sexes, whose mf classes still hold 2 + 1 = 3.
    bad_record[8 + 2 * 4 * 3 * 14] = 4;  // both sexes, age class 1: examined 3 becomes 4
    std::string unfinished = whole;
    // All bits set in the first field reads as -1. This marks an unfinished run and must be told
    // apart from other negative counts, such as the one in bad_count, which are reported as a
    // damaged header.
    unfinished.replace(0, 4, "\xFF\xFF\xFF\xFF");
    const std::string incomplete =
        "file run.kof ends in an incomplete survey record (record 2): it is damaged\n";
    const DamageCase cases[] = {
        {"record cut short", whole.substr(0, whole.size() - 5), incomplete},
        {"record of one byte", first + "x", incomplete},
        {"header cut short", header_bytes().substr(0, 10), "file run.kof ends inside its header\n"},
        {"empty file", "", "file run.kof ends inside its header\n"},
        {"impossible counts", bad_count,
         "file run.kof is not a crude output file of kesmodel, or its header is damaged: its "
         "class counts are impossible\n"},
        {"a count that does not add up", header_bytes() + record_bytes(24005) + bad_record,
         "file run.kof is damaged in survey record 2 (time 2001.42): both sexes, age class 1: "
         "its mf-count classes hold 3 persons, not the 4 examined\n"},
        {"unfinished run", unfinished,
         "file run.kof was left by a run that did not finish: it holds no result\n"},
    };
    for (const DamageCase& c : cases) {
        // Both kinds of table must refuse with the same text. Where the damage is in the second
        // record, the first has already been read as good, so nothing written for it may replace
        // the earlier table.
        for (const char* choice : {"0", "1"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", choice " << choice);
            ScratchDir dir;
            write_file(dir / "run.kof", c.bytes);
            write_file(dir / "run.prn", "an older table");
            const auto result = run_process(kProgram, {"run", choice}, dir.path());
            EXPECT_EQ(result.output, c.output);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"run.kof", "run.prn"}));
            EXPECT_EQ(read_file(dir / "run.prn"), "an older table");
        }
    }
}

}  // namespace
}  // namespace kes
