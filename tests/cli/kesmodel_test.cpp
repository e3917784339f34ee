// kesmodel as a process: names, exit status, messages on standard output,
// and which files a failed run leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/process.h"
#include "system/staged_output.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

// The golden scenario copied into `dir` under the run name `run`.
void copy_scenario(const fs::path& dir, const std::string& run = "golden") {
    // The whole folder is copied, not a list of names. Tests that give no --seed and still expect
    // no clock notice on standard error rely on a seed file among the copies, because a run
    // without one reports its clock seed there.
    for (const auto& entry : fs::directory_iterator(kScenario))
        fs::copy_file(entry.path(), dir / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    // Only the run-control file takes the run's name; the parameter and drug files keep the names
    // written inside it.
    if (run != "golden") fs::rename(dir / "golden.kif", dir / (run + ".kif"));
}

// Replaces the first occurrence of `from` in a file.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = read_file(file);
    const std::size_t at = text.find(from);
    // ASSERT leaves this function alone, not the calling test: when the text is not found, the
    // test is marked failed and goes on with the file unchanged.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_file(file, text);
}

// The temporary files of unfinished outputs in `dir`.
std::vector<std::string> partial_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.find(".partial") != std::string::npos) names.push_back(name);
    }
    return names;
}

// An empty argument list stands for the run name test, so the run-control file is test.kif and the
// outputs are test.kof and test.dko.
TEST(KesModel, WithoutAnArgumentTheRunIsTest) {
    ScratchDir dir;
    copy_scenario(dir.path(), "test");
    const test::ProcessResult r = run_process(kModel, {}, dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(fs::exists(dir / "test.kof"));
    EXPECT_TRUE(fs::exists(dir / "test.dko"));
    EXPECT_TRUE(partial_files(dir.path()).empty());
}

TEST(KesModel, NamesWithAndWithoutExtensionAndInADirectory) {
    struct Case {
        const char* arg;
        const char* kif;  // the run-control file, relative to the working directory
        const char* kof;  // the crude output file written
    };
    // A name without an extension gets .kif, while a given extension is kept, so run7.txt is read
    // as it stands. For the output the extension is replaced: run7.txt gives run7.kof, not
    // run7.txt.kof. Outputs land in the folder of the run-control file.
    const Case cases[] = {
        {"run7", "run7.kif", "run7.kof"},
        {"run7.txt", "run7.txt", "run7.kof"},
        {"runs/a", "runs/a.kif", "runs/a.kof"},
        {"./runs/a", "runs/a.kif", "runs/a.kof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        ScratchDir dir;
        copy_scenario(dir.path());
        fs::create_directories(dir / "runs");
        // Only the run-control file moves; its parameter and drug files stay in the working
        // directory. The two cases in runs therefore need those files to be found from there too,
        // not just next to the run-control file.
        fs::rename(dir / "golden.kif", dir / c.kif);
        const test::ProcessResult r = run_process(kModel, {c.arg}, dir.path());
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_TRUE(fs::exists(dir / c.kof));
    }
}

TEST(KesModel, BadInputIsRefusedWithItsMessageAndNoOutputFile) {
    struct Case {
        const char* name;
        const char* file;  // file of the scenario to edit
        const char* from;
        const char* to;
        const char* message;
    };
    // Each case makes one edit in a copy that is otherwise valid, so its message has a single
    // cause. A null file means no edit: the run then gets a name for which no run-control file
    // exists. In the drug case the drug file holds drugs 1 to 2, so 3 is the first number outside
    // it.
    const Case cases[] = {
        {"missing run-control file", nullptr, nullptr, nullptr, "file nothere.kif does not exist"},
        {"missing parameter file", "golden.kif", "golden_parameters.txt", "nothere.txt",
         "golden.kif:2: the parameter file \"nothere.txt\" does not exist: looked for as "
         "\"nothere.txt\"\n"},
        {"missing drug file", "golden.kif", "golden_drugs.txt", "nodrugs.txt",
         "golden.kif:3: the drug file \"nodrugs.txt\" does not exist: looked for as "
         "\"nodrugs.txt\"\n"},
        {"first survey not after the start", "golden.kif", "2000 7\n", "1990 1\n",
         "\nstarting time simulation must be before first survey\n"},
        {"a drug outside the drug file", "golden.kif", "2002 1 0.7 2 0", "2002 1 0.7 3 0",
         "golden.kif:28: drug 3 of round 2 outside 1..2 of golden_drugs.txt\n"},
        {"an unavailable distribution type", "golden_drugs.txt", "0 0 1 1 0.3 0 0",
         "0 0 1 8 0.3 0 0", "golden_drugs.txt:17: continuous distribution 8 not (yet) available\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        copy_scenario(dir.path());
        if (c.file != nullptr) edit(dir / c.file, c.from, c.to);
        const std::string arg = c.file == nullptr ? "nothere" : "golden";
        const test::ProcessResult r = run_process(kModel, {arg}, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        // Equality, not a search: any extra line on standard output would fail, so the run must
        // stop at its first error.
        EXPECT_EQ(r.output, c.message);
        EXPECT_FALSE(fs::exists(dir / "golden.kof"));
        EXPECT_FALSE(fs::exists(dir / "nothere.kof"));
    }
}

TEST(KesModel, AnOutputFileThatCannotBeCreatedStopsTheRun) {
    for (const char* blocked : {"golden.kof", "golden.dko"}) {
        SCOPED_TRACE(blocked);
        ScratchDir dir;
        copy_scenario(dir.path());
        fs::create_directory(dir / blocked);  // a directory cannot be opened as a file
        const test::ProcessResult r = run_process(kModel, {"golden"}, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(std::string("cannot create ") + blocked), std::string::npos)
            << r.output;
        // Nothing that could pass for a complete output is left.
        EXPECT_TRUE(fs::is_directory(dir / blocked));
        // With golden.kof blocked, a directory of that name exists by design, so its absence can
        // be checked only when golden.dko is the blocked one. There it shows that one output is
        // not left without the other.
        if (std::string(blocked) == "golden.dko") {
            EXPECT_FALSE(fs::exists(dir / "golden.kof"));
        }
    }
}

TEST(KesModel, WithoutASeedFileTheClockSeedsTheRunAndSaysHowToRepeatIt) {
    ScratchDir dir;
    copy_scenario(dir.path());
    fs::remove(dir / "kes_seed.dat");
    const test::ProcessResult r = run_process(kModel, {"golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "");
    int seed = 0, again = 0;
    // sscanf stores the second number only if the text between the two matches, so a result of 2
    // checks that wording as well as the numbers.
    ASSERT_EQ(std::sscanf(r.errors.c_str(),
                          "seeded from the clock with %d; repeat with --seed %d\n", &seed, &again),
              2)
        << r.errors;
    EXPECT_EQ(seed, again);
    // Zero is outside the range because --seed 0 is refused as meaning the clock; the printed
    // command could not repeat such a run.
    EXPECT_TRUE(seed >= 1 && seed <= 32767) << seed;
    // Read before the repeat, which writes golden.kof again under the same name.
    const std::string first = read_file(dir / "golden.kof");
    const test::ProcessResult repeat =
        run_process(kModel, {"--seed", std::to_string(seed), "golden"}, dir.path());
    EXPECT_EQ(repeat.exit_status, 0);
    EXPECT_EQ(repeat.errors, "");
    EXPECT_TRUE(read_file(dir / "golden.kof") == first);
}

TEST(KesModel, SeedAndOutputNameFromTheCommandLine) {
    const fs::path expected = fs::path(KES_SOURCE_DIR) / "tests/golden/expected";
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "kes_seed.dat", "1\n");  // overridden by --seed
    fs::create_directory(dir / "out");
    const test::ProcessResult r =
        run_process(kModel, {"--out", "out/trial", "--seed", "4711", "golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "");
    // The expected files hold the result of seed 4711, so a match shows that --seed took effect
    // over the 1 in the seed file.
    EXPECT_TRUE(read_file(dir / "out/trial.kof") == read_file(expected / "golden.kof"));
    EXPECT_TRUE(read_file(dir / "out/trial.dko") == read_file(expected / "golden.dko"));
    EXPECT_FALSE(fs::exists(dir / "golden.kof"));

    // A seed is its 32-bit pattern: -1 and 4294967295 are one stream.
    for (const char* seed : {"-1", "4294967295"}) {
        // The seed text serves as the output name too, which gives the files -1.kof and
        // 4294967295.kof compared below.
        ASSERT_EQ(
            run_process(kModel, {"--seed", seed, "--out", seed, "golden"}, dir.path()).exit_status,
            0);
    }
    EXPECT_TRUE(read_file(dir / "-1.kof") == read_file(dir / "4294967295.kof"));
}

TEST(KesModel, HelpVersionAndCommandLinesThatAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string begins;  // the output begins with this; of a refusal, its first line
    };
    const std::string usage = "Usage: kesmodel [OPTIONS] [run]\n";
    const std::string hint = "Run with --help for the options.\n";
    // The last two seeds lie one step outside what is accepted: 4294967296 is 2^32, one above the
    // largest unsigned 32-bit value, and -2147483649 is one below -2^31, the smallest signed one.
    // For a refusal `begins` holds the whole first line with its line break, which the exact
    // comparison below needs.
    const Case cases[] = {
        {{"--help"}, 0, "KESTORAN simulator"},
        {{"-h"}, 0, "KESTORAN simulator"},
        {{"--version"}, 0, "kesmodel 1."},
        {{"--bogus", "golden"}, 1, "kesmodel: unknown option --bogus\n"},
        {{"-x"}, 1, "kesmodel: unknown option -x\n"},
        {{"--jobs", "2", "golden"},
         1,
         "kesmodel: --jobs is an option of ensembles: give --draws R\n"},
        {{"--seed"}, 1, "kesmodel: --seed: 1 required N missing\n"},
        {{"--seed", "0", "golden"},
         1,
         "kesmodel: --seed: the seed 0 would mean the clock: give a non-zero seed\n"},
        {{"--seed", "010x"}, 1, "kesmodel: --seed: the seed \"010x\" is not a whole number\n"},
        {{"--seed", "1.5"}, 1, "kesmodel: --seed: the seed \"1.5\" is not a whole number\n"},
        {{"--seed", "4294967296"},
         1,
         "kesmodel: --seed: the seed 4294967296 is not a 32-bit integer\n"},
        {{"--seed", "-2147483649"},
         1,
         "kesmodel: --seed: the seed -2147483649 is not a 32-bit integer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ScratchDir dir;
        copy_scenario(dir.path());
        const test::ProcessResult r = run_process(kModel, c.args, dir.path());
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.output.substr(0, c.begins.size()), c.begins) << r.output;
        // The help shows the usage with an example; a refusal gives its
        // reason, the one-line usage and where the options are, not the
        // whole help. Nothing is run.
        if (c.exit_status != 0) {
            // For a refusal these three parts must make up the whole output, so nothing may follow
            // the hint.
            EXPECT_EQ(r.output, c.begins + usage + hint);
        } else if (c.begins != "kesmodel 1.") {
            EXPECT_NE(r.output.find(usage), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Example"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(dir / "golden.kof"));
    }
}

TEST(KesModel, ArgumentsAfterTheRunNameAreIgnoredAsBefore) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // A single run takes one name, whereas with --draws further names are further scenarios. The
    // notice goes to standard error, so standard output stays empty and the run still succeeds.
    const test::ProcessResult r = run_process(kModel, {"golden", "extra"}, dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "kesmodel: the argument \"extra\" after the run name is ignored\n");
    EXPECT_TRUE(fs::exists(dir / "golden.kof"));
}

TEST(KesModel, ASeedFileThatHoldsNoSeedIsRefused) {
    struct Case {
        const char* what;
        std::string content;  // "/": a directory in place of the file; "|": a named pipe;
                              // "->": a link to /dev/zero
        std::string message;
    };
    const Case cases[] = {
        {"letters", "abc\n", "kes_seed.dat:1: the seed \"abc\" is not a whole number of 32 bits\n"},
        {"letters after digits", "\n\n12x",
         "kes_seed.dat:3: the seed \"12x\" is not a whole number of 32 bits\n"},
        {"beyond 32 bits", "99999999999",
         "kes_seed.dat:1: the seed \"99999999999\" is not a whole number of 32 bits\n"},
        {"empty", "",
         "kes_seed.dat: the seed file holds no seed: write a whole number in it, or remove it to "
         "seed from the clock\n"},
        {"blank", " \n\n",
         "kes_seed.dat: the seed file holds no seed: write a whole number in it, or remove it to "
         "seed from the clock\n"},
        {"a directory", "/", "the seed file kes_seed.dat is a directory, not a file\n"},
        {"NUL bytes", std::string(3, '\0'),
         "kes_seed.dat:1: the seed \"???\" is not a whole number of 32 bits\n"},
        {"a named pipe without a writer", "|",
         "the seed file kes_seed.dat is not a regular file\n"},
        {"a device without end", "->", "the seed file kes_seed.dat is not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        copy_scenario(dir.path());
        fs::remove(dir / "kes_seed.dat");
        if (c.content == "/")
            fs::create_directory(dir / "kes_seed.dat");
        else if (c.content == "|")
            ASSERT_EQ(mkfifo((dir / "kes_seed.dat").c_str(), 0600), 0);
        else if (c.content == "->")
            fs::create_symlink("/dev/zero", dir / "kes_seed.dat");
        else
            write_file(dir / "kes_seed.dat", c.content);
        const test::ProcessResult r = run_process(kModel, {"golden"}, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, c.message);
        EXPECT_FALSE(fs::exists(dir / "golden.kof"));
    }
    // A note after the seed is allowed, and a seed of 0 means the clock.
    for (const char* content : {"4711 the golden seed\n", "0\n"}) {
        SCOPED_TRACE(content);
        ScratchDir dir;
        copy_scenario(dir.path());
        write_file(dir / "kes_seed.dat", content);
        const test::ProcessResult r = run_process(kModel, {"golden"}, dir.path());
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.errors.find("seeded from the clock") == 0, content[0] == '0') << r.errors;
    }
    // A byte-order mark before the seed is skipped, with a warning.
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "kes_seed.dat",
               "\xEF\xBB\xBF"
               "4711\n");
    const test::ProcessResult r = run_process(kModel, {"--out", "marked", "golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.errors,
              "kes_seed.dat:1: warning: the file begins with a UTF-8 byte-order mark, which is "
              "skipped\n");
    ASSERT_EQ(run_process(kModel, {"--seed", "4711", "golden"}, dir.path()).exit_status, 0);
    EXPECT_TRUE(read_file(dir / "marked.kof") == read_file(dir / "golden.kof"));
}

TEST(KesModel, CheckListsEveryErrorAndWarningAndWritesNothing) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // The two zeros become capital letters O, so the text looks like 300 but is not a number. The
    // line breaks in the search text keep the match to a whole line.
    edit(dir / "golden.kif", "\n300\n", "\n3OO\n");
    edit(dir / "golden.kif", "2001 1 0.7 1 0", "2001 1 70 1 0");
    // With a digit dropped the end year is still a number, but 201 lies before the start year
    // 1990.
    edit(dir / "golden.kif", "\n2010\n", "\n201\n");
    edit(dir / "golden.kif", "4 1\n", "4 7\n");  // a compliance mode outside 0..2
    const test::ProcessResult r = run_process(kModel, {"--check", "golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    // Errors come in the order of the lines, 27, 34 and 36, not in the order of the edits above,
    // and one error does not hide the next. They go to standard output with the closing count; the
    // warning goes to standard error but is included in the count.
    EXPECT_EQ(r.output,
              "golden.kif:27: coverage of round 1 \"70\" is outside 0 to 1 (a fraction: 0.7 for "
              "70 %)\n"
              "golden.kif:34: end year 201 is before the start year 1990\n"
              "golden.kif:36: initial population size \"3OO\" is not a whole number\n"
              "checked golden.kif and the files it names: 3 errors, 1 warning\n");
    EXPECT_EQ(r.errors,
              "golden.kif:23: warning: compliance mode 7 is not one of 0, 1, 2: any other value "
              "counts as 2\n");
    // Only the extensions of input files are let through, so a .kof or .dko of any name would
    // fail.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string ext = entry.path().extension().string();
        EXPECT_TRUE(ext == ".kif" || ext == ".txt" || ext == ".dat") << entry.path();
    }
    // A run of the same files stops at the first error, with its message.
    const test::ProcessResult run = run_process(kModel, {"golden"}, dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output,
              "golden.kif:27: coverage of round 1 \"70\" is outside 0 to 1 (a fraction: 0.7 for "
              "70 %)\n");
}

// Every shipped scenario is clean: no error and no warning.
TEST(KesModel, EveryExampleAndTheGoldenScenarioPassTheCheck) {
    // Each check runs in the scenario's own source folder, not in a scratch copy; that works
    // because --check writes nothing. A scenario added to the examples must also be added to this
    // list to be covered.
    const fs::path source(KES_SOURCE_DIR);
    for (const char* kif :
         {"tests/golden/scenario/golden.kif", "examples/test.kif", "examples/endemic/endemic.kif",
          "examples/mda/mda.kif", "examples/mda/mda_vc.kif", "examples/edge/edge.kif",
          "examples/edge/edge_regular.kif", "examples/programme/da.kif",
          "examples/programme/ida.kif"}) {
        SCOPED_TRACE(kif);
        const fs::path path = source / kif;
        const test::ProcessResult r =
            run_process(kModel, {"--check", path.filename().string()}, path.parent_path());
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.output, "checked " + path.filename().string() +
                                " and the files it names: 0 errors, 0 warnings\n");
        EXPECT_EQ(r.errors, "");
    }
}

TEST(KesModel, CheckOfFilesThatCannotBeRead) {
    ScratchDir dir;
    copy_scenario(dir.path());
    const test::ProcessResult missing = run_process(kModel, {"--check", "nothere"}, dir.path());
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.output,
              "file nothere.kif does not exist\n"
              "checked nothere.kif and the files it names: 1 error, 0 warnings\n");
    // Here the run-control file can be read but two other inputs cannot be used: the drug file
    // becomes a directory and the seed file holds a word. Both must be reported, so the check goes
    // on past a file it cannot read.
    fs::remove(dir / "golden_drugs.txt");
    fs::create_directory(dir / "golden_drugs.txt");
    write_file(dir / "kes_seed.dat", "seed\n");
    const test::ProcessResult r = run_process(kModel, {"--check", "golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output,
              "golden.kif:3: the drug file golden_drugs.txt is a directory, not a file\n"
              "kes_seed.dat:1: the seed \"seed\" is not a whole number of 32 bits\n"
              "checked golden.kif and the files it names: 2 errors, 0 warnings\n");
    // With a seed from the command line the seed file is not read.
    EXPECT_EQ(run_process(kModel, {"--check", "--seed", "5", "golden"}, dir.path()).output,
              "golden.kif:3: the drug file golden_drugs.txt is a directory, not a file\n"
              "checked golden.kif and the files it names: 1 error, 0 warnings\n");
}

// The files a run-control file names are found next to it, so that a run in
// another folder starts from anywhere.
// A population that grows without end within the domains of its values is
// stopped as soon as that is certain, long before the memory is full, with
// the growth, the lines of the parameter file it comes from and the input's
// warnings: persons, when one value dropped from a line of the life table
// takes its fertility from the next column; worms, with bites and an
// establishment ratio far beyond any site's. The same growth in a run that
// ends before it could fill the memory runs to its end.
TEST(KesModel, APopulationThatGrowsWithoutEndIsStoppedNamingItsCause) {
    const fs::path examples = fs::path(KES_SOURCE_DIR) / "examples";
    const std::string warning =
        "test_parameters.txt:29: warning: the line ends before the initial share of women of "
        "life-table class 2: taken as 0\n";
    const std::string kRatioWarning =
        "test_parameters.txt:115: warning: establishment ratio 0.9: above 10 % of the inoculated "
        "larvae is unlikely: the value is a fraction, of the order of 0.001 (0.3 % is 0.003)\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;  // of the parameter file
        std::string initial_size;
        std::vector<std::string> parts;  // of the message
        std::string warnings;
    };
    const Case cases[] = {
        {"persons",
         {{"\n5 0.1216 0.0000 6.79 6.79\n", "\n5 0.1216 6.79 6.79\n"}},
         "500",
         {"\ntest_parameters.txt: the population grows without end: 509 persons in 1951/01, ",
          " births a year now from the women's fertility (data line 2, per life-table class). "
          "Growing so, it would need more than the ",
          ": no community grows so, and the run is stopped\nthe input was read with these "
          "warnings:\n" +
              warning},
         warning},
        {"worms",
         {{"\n0.003\n", "\n0.9\n"}, {"\n2000\n", "\n200000\n"}},
         "100",
         {"\ntest_parameters.txt: the population grows without end: ",
          " persons, more by over a tenth in each of these years (",
          " in the last), from the acquisition of worms (the biting rate, data line 27, the "
          "establishment ratio, data line 8, and the worm lifespan, data line 9). Growing so, ",
          ": no community grows so, and the run is stopped\nthe input was read with these "
          "warnings:\n" +
              kRatioWarning},
         kRatioWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const char* f : {"test.kif", "test_parameters.txt", "test_drugs.txt"})
            fs::copy_file(examples / f, dir / f);
        for (const auto& [from, to] : c.edits) edit(dir / "test_parameters.txt", from, to);
        edit(dir / "test.kif", "\n500\n", "\n" + c.initial_size + "\n");
        const test::ProcessResult r = run_process(kModel, {"--seed", "1", "test"}, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.errors, c.warnings);
        for (const std::string& part : c.parts)
            EXPECT_NE(r.output.find(part), std::string::npos) << r.output << "\nlacks\n" << part;
        EXPECT_FALSE(fs::exists(dir / "test.kof"));
        EXPECT_TRUE(partial_files(dir.path()).empty());

        // Ended in 1957, the same run cannot outgrow the memory before its end.
        edit(dir / "test.kif", "\n2021\n", "\n1957\n");
        const test::ProcessResult short_run =
            run_process(kModel, {"--seed", "1", "test"}, dir.path());
        EXPECT_EQ(short_run.exit_status, 0) << short_run.output;
    }
}

// The temporary files that a run killed before it could remove them left
// (SIGKILL, a crash) are removed by the next run of the same outputs: those
// of its own outputs' names, made on this host, whose pid runs no process.
// A living writer's, one of another host (on a shared file system its pid
// means nothing here), one of an earlier version without its host, and
// every other file stay.
TEST(KesModel, TemporaryFilesOfAKilledRunAreRemovedByTheNext) {
    ScratchDir dir;
    copy_scenario(dir.path());
    test::BackgroundProcess gone;
    test::start_process(gone, "/bin/true", {}, dir.path(), dir / "out.txt", dir / "err.txt");
    const std::string dead = std::to_string(gone.pid);
    ASSERT_EQ(gone.wait(), 0);
    const std::string alive = std::to_string(getpid());
    const std::string host = this_host_part();
    const std::string other = host == "node-7.cluster" ? "node-8.cluster" : "node-7.cluster";
    const std::vector<std::string> stale = {"golden.kof." + host + "-" + dead + "-1.partial",
                                            "golden.dko." + host + "-" + dead + "-2.partial"};
    const std::vector<std::string> kept = {"golden.kof." + host + "-" + alive + "-1.partial",
                                           "golden.kof." + other + "-" + dead + "-1.partial",
                                           "golden.kof." + dead + "-1.partial",
                                           "other.kof." + host + "-" + dead + "-1.partial",
                                           "golden.kof." + host + "-" + dead + ".partial",
                                           "golden.kof.notes"};
    for (const auto* names : {&stale, &kept})
        for (const std::string& name : *names) write_file(dir / name, "left");
    ASSERT_EQ(run_process(kModel, {"golden"}, dir.path()).exit_status, 0);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    // The report program's tables likewise.
    const std::string table = "golden.prn." + host + "-" + dead + "-1.partial";
    write_file(dir / table, "left");
    ASSERT_EQ(run_process(std::string(KES_BIN_DIR) + "/kesreport", {"golden", "0"}, dir.path())
                  .exit_status,
              0);
    EXPECT_FALSE(fs::exists(dir / table));
}

// The files a run-control file names are found next to it, so that a run in
// another folder starts from anywhere.
TEST(KesModel, ARunInAnotherFolderFindsTheFilesItNames) {
    const fs::path expected = fs::path(KES_SOURCE_DIR) / "tests/golden/expected";
    ScratchDir dir;
    fs::create_directory(dir / "runs");
    // The inputs are placed only in runs, so the working directory offers no second copy to find
    // by chance.
    copy_scenario(dir / "runs");
    const test::ProcessResult r =
        run_process(kModel, {"--seed", "4711", "runs/golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // The output lands beside the run-control file, and its bytes equal the golden result, so the
    // folder has no influence on the run.
    EXPECT_TRUE(read_file(dir / "runs/golden.kof") == read_file(expected / "golden.kof"));
}

TEST(KesModel, ARunThatFailsMidwayLeavesNoOutputBehind) {
    ScratchDir dir;
    copy_scenario(dir.path());
    // Lymphoedema thresholds that no draw can reach: the reader warns, and the
    // first person created ends the run at its first draw, naming the
    // parameter and where it was given.
    edit(dir / "golden_parameters.txt", "0 0 100000 7 2000 1500 0 0 0",
         "0 -5 -4 7 2000 1500 0 0 0");
    const test::ProcessResult r = run_process(kModel, {"golden"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    // The error and the warning below name the same line of the parameter file: the warning alone
    // does not stop a run, and the error comes when a draw is made.
    EXPECT_EQ(r.output,
              "golden_parameters.txt:82: the lymphoedema threshold distribution: no draw can fall "
              "between its bounds -5 and -4 (continuous distribution of type 7)\n");
    EXPECT_EQ(r.errors,
              "golden_parameters.txt:82: warning: no draw of the lymphoedema threshold "
              "distribution can fall within its bounds -5 to -4: a run that draws from it fails\n");
    EXPECT_FALSE(fs::exists(dir / "golden.kof"));
    EXPECT_FALSE(fs::exists(dir / "golden.dko"));
}

// SIGINT, SIGTERM or SIGHUP in the middle of a run: the unfinished outputs
// are removed, the outputs of an earlier run stay as they were, and the
// program says so and ends with status 1.
TEST(KesModel, AnInterruptedRunLeavesNoOutputAndKeepsAnEarlierOne) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        copy_scenario(dir.path());
        edit(dir / "golden.kif", "\n2010\n", "\n9000\n");  // a run of minutes
        write_file(dir / "golden.kof", "an earlier result");
        write_file(dir / "golden.dko", "an earlier table");
        test::BackgroundProcess run;
        test::start_process(run, kModel, {"golden"}, dir.path(), dir / "out.txt", dir / "err.txt");
        // Both outputs are being written once their temporary files are there.
        for (int i = 0; i < 2000 && partial_files(dir.path()).size() < 2; ++i) usleep(10000);
        ASSERT_EQ(partial_files(dir.path()).size(), 2u);
        kill(run.pid, sig);
        EXPECT_EQ(run.wait(), 1);
        const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_EQ(read_file(dir / "err.txt"), std::string("\nkesmodel: interrupted by ") + name +
                                                  "; unfinished output files removed\n");
        EXPECT_TRUE(partial_files(dir.path()).empty());
        // The earlier files have the names of this run's outputs, so their unchanged content shows
        // that nothing was written under the final names before the end.
        EXPECT_EQ(read_file(dir / "golden.kof"), "an earlier result");
        EXPECT_EQ(read_file(dir / "golden.dko"), "an earlier table");
    }
}

// A write that fails (here: beyond the largest file size allowed) stops the
// run with the file's name; the earlier outputs stay as they were.
TEST(KesModel, AFailedWriteKeepsTheEarlierOutputs) {
    ScratchDir dir;
    copy_scenario(dir.path());
    write_file(dir / "golden.kof", "an earlier result");
    write_file(dir / "golden.dko", "an earlier table");
    test::BackgroundProcess run;
    test::start_process(run, kModel, {"golden"}, dir.path(), dir / "out.txt", dir / "err.txt", -1,
                        100);
    EXPECT_EQ(run.wait(), 1);
    const std::string out = read_file(dir / "out.txt");
    // The searched text stops after "golden." so that it fits whichever output reaches the limit
    // first.
    EXPECT_NE(out.find("cannot write to golden."), std::string::npos) << out;
    // This is the system's text for the error EFBIG, which shows that the size limit, and not some
    // other failure, ended the run.
    EXPECT_NE(out.find("File too large"), std::string::npos) << out;
    EXPECT_TRUE(partial_files(dir.path()).empty());
    EXPECT_EQ(read_file(dir / "golden.kof"), "an earlier result");
    EXPECT_EQ(read_file(dir / "golden.dko"), "an earlier table");
}

}  // namespace
}  // namespace kes
