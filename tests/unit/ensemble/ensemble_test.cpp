#include "ensemble/ensemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/draw_pool.h"
#include "ensemble/folder.h"
#include "ensemble/seeds.h"
#include "ensemble/task_batch.h"
#include "ensemble/task_list.h"
#include "model/model.h"
#include "model/run.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"
#include "system/version.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

// The golden scenario (a small run with detailed output) in `dir`, under
// `name`. Its run-control file names the other two files as they are named
// in the working directory, so the tests run in `dir` (InDir).
std::string copy_scenario(const ScratchDir& dir, const std::string& name = "golden") {
    for (const char* f : {"golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(kScenario / f, dir / f, fs::copy_options::overwrite_existing);
    fs::copy_file(kScenario / "golden.kif", dir / (name + ".kif"),
                  fs::copy_options::overwrite_existing);
    return name;
}

// The working directory changed for the time of a test.
class InDir {
public:
    explicit InDir(const ScratchDir& dir) : before_(fs::current_path()) {
        fs::current_path(dir.path());
    }
    ~InDir() { fs::current_path(before_); }

private:
    fs::path before_;
};

// Text written to a stream, read back as a string.
class Captured {
public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* get() { return file_; }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        for (int c; (c = std::fgetc(file_)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }

private:
    std::FILE* file_;
};

EnsembleOptions options_for(std::vector<std::string> runs, const fs::path& out, std::size_t draws,
                            unsigned jobs) {
    EnsembleOptions o;
    o.runs = std::move(runs);
    o.out = out.string();
    o.draws = draws;
    o.jobs = jobs;
    o.quiet = true;
    o.tables = choose_tables("draws,ntdmc,summary");
    return o;
}

TEST(Ensemble, EachDrawIsTheSingleRunWithItsSeedWhateverTheWorkers) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string a = copy_scenario(dir, "golden");
    const std::string b = copy_scenario(dir, "other");
    constexpr std::size_t kDraws = 6;
    Captured messages;
    ASSERT_EQ(run_ensemble(options_for({a, b}, dir / "four", kDraws, 4), messages.get(), nullptr),
              0)
        << messages.text();
    ASSERT_EQ(run_ensemble(options_for({a}, dir / "one", kDraws, 1), messages.get(), nullptr), 0)
        << messages.text();
    EXPECT_EQ(messages.text(), "");

    for (std::size_t i = 0; i < kDraws; ++i) {
        SCOPED_TRACE(testing::Message() << "draw " << i);
        const std::string single = dir.file("single_" + std::to_string(i));
        {
            Model model;
            run_simulation(model, RunRequest{a + ".kif", single, ensemble_seed(1, i)});
        }
        for (const char* ext : {".kof", ".dko"}) {
            const std::string expected = read_file(single + ext);
            ASSERT_FALSE(expected.empty());
            const std::string draw = "draw_" + std::to_string(i) + ext;
            EXPECT_TRUE(read_file(dir / "four" / "golden" / draw) == expected) << draw;
            EXPECT_TRUE(read_file(dir / "one" / "golden" / draw) == expected) << draw;
            // Common random numbers: the same input under another name, the same draw.
            EXPECT_TRUE(read_file(dir / "four" / "other" / draw) == expected) << draw;
        }
    }
    for (const char* table : {"draws.csv", "ntdmc.csv", "summary.csv"}) {
        const std::string four = read_file(dir / "four" / table);
        const std::string one = read_file(dir / "one" / table);
        // The second scenario's rows follow the first's.
        EXPECT_EQ(four.substr(0, one.size()), one) << table;
        EXPECT_GT(four.size(), one.size()) << table;
    }
    EXPECT_EQ(read_file(dir / "one" / "version.txt"), std::string("kesmodel ") + kVersion + "\n");
    const std::string seeds = read_file(dir / "one" / "seeds.csv");
    EXPECT_EQ(seeds.substr(0, seeds.find('\n', 20) + 1),
              "scenario,draw,seed\ngolden,0,403206445\n");
    EXPECT_EQ(read_file(dir / "one" / "golden" / "input" / "golden.kif"),
              read_file(dir / "golden.kif"));
    EXPECT_EQ(read_file(dir / "one" / "golden" / "input" / "golden_drugs.txt"),
              read_file(dir / "golden_drugs.txt"));
    EXPECT_EQ(read_file(dir / "one" / "golden" / "input" / "golden_parameters.txt"),
              read_file(dir / "golden_parameters.txt"));
}

// The draws run from the input as the plan read it: files edited while the
// ensemble runs (one replaced as an editor saves it, one overwritten in
// place) change no draw, and the copies in input/ are what the draws ran from.
TEST(Ensemble, InputChangedAfterThePlanChangesNoDraw) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    constexpr std::size_t kDraws = 3;
    const EnsembleOptions options = options_for({run}, dir / "ens", kDraws, 2);
    const EnsemblePlan plan = plan_ensemble(options);
    prepare_folder(plan, false);

    const std::vector<std::string> files = {run + ".kif", "golden_parameters.txt",
                                            "golden_drugs.txt"};
    std::vector<std::string> original;
    for (const std::string& f : files) original.push_back(read_file(dir / f));
    // A warm-up infection rate three times as high, saved as an editor saves
    // a file: written beside it and renamed over it.
    std::string parameters = original[1];
    const std::string rate = "first 10 years\n1.5\n";
    ASSERT_NE(parameters.find(rate), std::string::npos);
    parameters.replace(parameters.find(rate), rate.size(), "first 10 years\n4.5\n");
    write_file(dir / "edited.tmp", parameters);
    fs::rename(dir / "edited.tmp", dir / files[1]);
    // The drug file overwritten in place with something no run can read.
    write_file(dir / files[2], "not a drug file\n");

    Captured messages;
    ASSERT_EQ(run_prepared(plan, options, messages.get(), nullptr), 0) << messages.text();

    // The single runs, from the original input and from the edited one.
    write_file(dir / files[2], original[2]);
    const std::string edited = dir.file("edited");
    {
        Model model;
        run_simulation(model, RunRequest{files[0], edited, ensemble_seed(1, 0)});
    }
    write_file(dir / files[1], original[1]);
    for (std::size_t i = 0; i < kDraws; ++i) {
        SCOPED_TRACE(testing::Message() << "draw " << i);
        const std::string single = dir.file("single_" + std::to_string(i));
        {
            Model model;
            run_simulation(model, RunRequest{files[0], single, ensemble_seed(1, i)});
        }
        for (const char* ext : {".kof", ".dko"}) {
            const std::string expected = read_file(single + ext);
            const std::string draw = "draw_" + std::to_string(i) + ext;
            EXPECT_TRUE(read_file(dir / "ens" / "golden" / draw) == expected) << draw;
            // The edit matters: the edited input gives another run.
            if (i == 0) {
                EXPECT_FALSE(read_file(edited + ext) == expected) << draw;
            }
        }
    }
    for (std::size_t f = 0; f < files.size(); ++f)
        EXPECT_EQ(read_file(dir / "ens" / "golden" / "input" / files[f]), original[f]) << files[f];
}

// The timing of each task (for the speed benchmark) is written by the worker
// that ran it, in the task's place, and read when the workers have ended.
TEST(Ensemble, EachTaskHasItsOwnTiming) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string a = copy_scenario(dir, "golden");
    const std::string b = copy_scenario(dir, "other");
    const EnsembleOptions options = options_for({a, b}, dir / "ens", 3, 4);
    const EnsemblePlan plan = plan_ensemble(options);
    prepare_folder(plan, false);
    std::vector<DrawTiming> timings(1);  // replaced, not added to
    ASSERT_TRUE(run_draws(plan, 4, nullptr, &timings).empty());
    ASSERT_EQ(timings.size(), 6u);
    for (std::size_t task = 0; task < timings.size(); ++task) {
        SCOPED_TRACE(testing::Message() << "task " << task);
        const DrawTiming& t = timings[task];
        EXPECT_GE(t.start, 0.0);
        EXPECT_GT(t.end, t.start);
        EXPECT_GT(t.cpu, 0.0);
        EXPECT_GE(t.waiting_for_core, 0.0);
        EXPECT_LE(t.cpu + t.waiting_for_core, t.end - t.start + 0.01);
    }
}

// Programme side files of the draws carry the scenario in their first column,
// as the single run of the scenario does, not the draw's output name: the
// draw's files are byte for byte those of the single run with its seed, and
// so are those of the run a task list starts (--out naming draw_<i>) and
// those of a draw branched from another scenario's state.
TEST(Ensemble, ProgrammeSideFilesOfADrawCarryItsScenario) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::vector<std::string> runs = {copy_scenario(dir, "golden"),
                                           copy_scenario(dir, "other")};
    for (const std::string& run : runs) {
        std::string kif = read_file(dir / (run + ".kif"));
        kif += "treat_ages 2\nantigen_at_surveys 1\ntas 2005 7\n";
        write_file(dir / (run + ".kif"), kif);
    }
    constexpr std::size_t kDraws = 2;
    Captured messages;
    ASSERT_EQ(run_ensemble(options_for(runs, dir / "ens", kDraws, 2), messages.get(), nullptr), 0)
        << messages.text();
    // Branched in June 2002, after the first antigen survey: the second
    // scenario goes on from the rows the first wrote.
    EnsembleOptions branched = options_for(runs, dir / "branched", kDraws, 2);
    branched.branch_at = 12 * 2002 + 5;
    ASSERT_EQ(run_ensemble(branched, messages.get(), nullptr), 0) << messages.text();
    for (const std::string& run : runs) {
        for (std::size_t i = 0; i < kDraws; ++i) {
            SCOPED_TRACE(run + " draw " + std::to_string(i));
            const std::string draw = "draw_" + std::to_string(i);
            const std::string single = dir.file("single_" + run + "_" + std::to_string(i));
            const std::string task = dir.file("tasks/" + run + "/" + draw);
            fs::create_directories(dir / "tasks" / run);
            for (const std::string& out : {single, task}) {
                Model model;
                run_simulation(model, RunRequest{run + ".kif", out, ensemble_seed(1, i)});
            }
            for (const char* ext : {".ag.csv", ".tas.csv", ".mda.csv"}) {
                SCOPED_TRACE(ext);
                const std::string text = read_file(dir / "ens" / run / (draw + ext));
                EXPECT_TRUE(text == read_file(single + ext));
                EXPECT_TRUE(text == read_file(task + ext));
                EXPECT_TRUE(text == read_file(dir / "branched" / run / (draw + ext)));
                // Every row after the header begins with the scenario.
                std::size_t rows = 0;
                std::string first_other;
                for (std::size_t at = text.find('\n'); at + 1 < text.size();
                     at = text.find('\n', at + 1), ++rows)
                    if (first_other.empty() && text.compare(at + 1, run.size() + 1, run + ",") != 0)
                        first_other = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
                EXPECT_EQ(first_other, "");
                EXPECT_GT(rows, 0u);
            }
        }
    }
}

TEST(Ensemble, AFailingDrawIsNamedWithItsSeedWhileTheOthersFinish) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const EnsembleOptions options = options_for({run}, dir / "ens", 5, 3);
    const EnsemblePlan plan = plan_ensemble(options);
    prepare_folder(plan, false);
    // Draw 2 cannot create its crude output file.
    fs::create_directories(dir / "ens" / "golden" / "draw_2.kof" / "in_the_way");
    Captured messages;
    EXPECT_EQ(run_prepared(plan, options, messages.get(), nullptr), 1);
    const std::string text = messages.text();
    const std::string seed = std::to_string(ensemble_seed(1, 2));
    EXPECT_EQ(text.rfind("draw 2 of golden (seed " + seed + ") failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("1 of 5 draws failed; the other draws are in " + (dir / "ens").string() +
                        ", and no table is written\n"),
              std::string::npos)
        << text;
    for (const std::size_t i : {0, 1, 3, 4})
        EXPECT_TRUE(fs::exists(dir / "ens" / "golden" / ("draw_" + std::to_string(i) + ".kof")));
    EXPECT_FALSE(fs::exists(dir / "ens" / "golden" / "draw_2.dko"));
    for (const char* table : {"draws.csv", "ntdmc.csv", "summary.csv"})
        EXPECT_FALSE(fs::exists(dir / "ens" / table)) << table;
    // Nor the tables begun as the draws ended.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "ens"))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
}

TEST(EnsembleFolder, RefusesAFolderThatHoldsOtherThingsAndReplacesOnlyAnEnsemble) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const fs::path ens = dir / "ens";
    auto attempt = [&](std::size_t draws, bool force) -> std::string {
        EnsembleOptions o = options_for({run}, ens, draws, 2);
        o.force = force;
        Captured messages;
        try {
            return run_ensemble(o, messages.get(), nullptr) == 0 ? "" : messages.text();
        } catch (const Fatal& e) {
            return e.what();
        }
    };
    // Not a folder.
    write_file(ens, "x");
    EXPECT_EQ(attempt(2, true), ens.string() + " exists and is not a folder\n");
    fs::remove(ens);
    // A folder of other files, with or without --force.
    fs::create_directories(ens);
    EXPECT_EQ(attempt(2, false), "");  // empty: used
    fs::remove_all(ens);
    fs::create_directories(ens);
    write_file(ens / "notes.txt", "mine");
    EXPECT_NE(attempt(2, false).find("already holds files"), std::string::npos);
    EXPECT_NE(attempt(2, true).find("is not an ensemble folder"), std::string::npos);
    fs::remove(ens / "notes.txt");

    // An ensemble of six draws is kept without --force, and replaced by one
    // of two with it; what is not the ensemble's stays.
    ASSERT_EQ(attempt(6, false), "");
    const std::string seeds_before = read_file(ens / "seeds.csv");
    EXPECT_NE(attempt(2, false).find("already holds files"), std::string::npos);
    EXPECT_EQ(read_file(ens / "seeds.csv"), seeds_before);
    write_file(ens / "notes.txt", "mine");
    write_file(ens / "golden" / "notes.txt", "mine too");
    write_file(ens / "golden" / "draw_5.kof.1-2.partial", "left by a killed draw");
    write_file(ens / "golden" / "draw_5.tas.csv", "a side file of a draw");
    write_file(ens / "golden" / "draw_x.kof", "not a draw's");
    write_file(ens / "golden" / "draw_9.kof", "beyond the ensemble's six draws");
    write_file(ens / "draws.csv.1-1.partial", "a table cut short");
    ASSERT_EQ(attempt(2, true), "");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(ens))
        left.push_back(fs::relative(e.path(), ens).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".kestoran.lock",
                                              "draws.csv",
                                              "golden",
                                              "golden/draw_0.dko",
                                              "golden/draw_0.kof",
                                              "golden/draw_1.dko",
                                              "golden/draw_1.kof",
                                              "golden/draw_9.kof",
                                              "golden/draw_x.kof",
                                              "golden/input",
                                              "golden/input/golden.kif",
                                              "golden/input/golden_drugs.txt",
                                              "golden/input/golden_parameters.txt",
                                              "golden/notes.txt",
                                              "kesmodel-ensemble.txt",
                                              "notes.txt",
                                              "ntdmc.csv",
                                              "seeds.csv",
                                              "summary.csv",
                                              "version.txt"}));
}

// Every file and folder under `dir`, by its name relative to it, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// What --force takes away is the files of the ensemble that the folder's
// marker describes: a folder that only looks like an ensemble's keeps every
// file, and beside a real ensemble the user's files stay, whatever their
// names.
TEST(EnsembleFolder, ForceRemovesOnlyTheFilesOfTheEnsembleItsMarkerDescribes) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const fs::path ens = dir / "ens";
    const auto force = [&](std::size_t draws) -> std::string {
        EnsembleOptions o = options_for({run}, ens, draws, 2);
        o.force = true;
        Captured messages;
        try {
            return run_ensemble(o, messages.get(), nullptr) == 0 ? "" : messages.text();
        } catch (const Fatal& e) {
            return e.what();
        }
    };
    // A folder of the user's with names an ensemble uses: nothing is removed.
    const std::vector<std::pair<std::string, std::string>> own = {
        {"version.txt", "version 3 of my notes\n"},
        {"tasks.txt", "my tasks\n"},
        {"summary.csv", "my,summary\n"},
        {"golden/draw_3.kof", "mine\n"},
        {"golden/input/sub/deep.txt", "mine\n"}};
    for (const auto& [name, text] : own) {
        fs::create_directories((ens / name).parent_path());
        write_file(ens / name, text);
    }
    const std::vector<std::string> before = tree(ens);
    EXPECT_NE(force(2).find("is not an ensemble folder"), std::string::npos);
    EXPECT_EQ(tree(ens), before);
    for (const auto& [name, text] : own) EXPECT_EQ(read_file(ens / name), text) << name;

    // Beside a real ensemble of three draws, files that are not its own.
    fs::remove_all(ens);
    ASSERT_EQ(force(3), "");
    const std::vector<std::pair<std::string, std::string>> beside = {
        {"golden/draw_0.notes.txt", "not a draw's output\n"},
        {"golden/draw_7.kof", "beyond its three draws\n"},
        {"golden/input/mine.txt", "not one of its copies\n"},
        {"golden/input/sub/deep.txt", "in a folder of mine\n"},
        {"other/draw_0.kof", "of no scenario of it\n"},
        {"other/input/x.kif", "of no scenario of it\n"}};
    for (const auto& [name, text] : beside) {
        fs::create_directories((ens / name).parent_path());
        write_file(ens / name, text);
    }
    ASSERT_EQ(force(2), "");
    for (const auto& [name, text] : beside) EXPECT_EQ(read_file(ens / name), text) << name;
    EXPECT_FALSE(fs::exists(ens / "golden" / "draw_2.kof"));
    EXPECT_TRUE(fs::exists(ens / "golden" / "draw_1.kof"));
    EXPECT_NE(read_file(ens / "kesmodel-ensemble.txt").find("\ndraws 2\nscenario golden\n"),
              std::string::npos);

    // A file the new ensemble would write over that the old one did not
    // write is refused before anything is removed.
    write_file(ens / "golden" / "draw_3.kof", "mine\n");
    EXPECT_NE(force(5).find("draw_3.kof is in the place of a file of the new ensemble"),
              std::string::npos);
    EXPECT_EQ(read_file(ens / "golden" / "draw_3.kof"), "mine\n");
    EXPECT_TRUE(fs::exists(ens / "golden" / "draw_0.kof"));
}

// The --seeds file is read, never replaced: one in the place of a file that
// --force would remove or write is refused.
TEST(EnsembleFolder, ForceNeverReplacesTheSeedsFile) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const fs::path ens = dir / "ens";
    ASSERT_EQ(run_ensemble(options_for({run}, ens, 2, 2), stdout, nullptr), 0);
    write_file(ens / "seeds.csv", "11\n22\n");
    EnsembleOptions o = options_for({run}, ens, 2, 2);
    o.force = true;
    o.seeds_file = (ens / "seeds.csv").string();
    try {
        run_ensemble(o, stdout, nullptr);
        ADD_FAILURE() << "no failure";
    } catch (const Fatal& e) {
        EXPECT_NE(std::string(e.what()).find("the seeds file " + o.seeds_file + " is "),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_file(ens / "seeds.csv"), "11\n22\n");
    EXPECT_TRUE(fs::exists(ens / "golden" / "draw_1.kof"));
}

// An ensemble made before folders had a marker (its version.txt and
// seeds.csv those kesmodel wrote) is still replaced by --force.
TEST(EnsembleFolder, ForceReplacesAnEnsembleMadeBeforeMarkers) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const fs::path ens = dir / "ens";
    ASSERT_EQ(run_ensemble(options_for({run}, ens, 3, 2), stdout, nullptr), 0);
    fs::remove(ens / "kesmodel-ensemble.txt");
    fs::remove(ens / ".kestoran.lock");
    write_file(ens / "notes.txt", "mine\n");
    EnsembleOptions o = options_for({run}, ens, 1, 1);
    o.force = true;
    ASSERT_EQ(run_ensemble(o, stdout, nullptr), 0);
    EXPECT_FALSE(fs::exists(ens / "golden" / "draw_2.kof"));
    EXPECT_FALSE(fs::exists(ens / "golden" / "draw_1.kof"));
    EXPECT_TRUE(fs::exists(ens / "golden" / "draw_0.kof"));
    EXPECT_EQ(read_file(ens / "notes.txt"), "mine\n");
}

// Nothing inside an ensemble folder is reached through a link: a folder whose
// parts are links is refused, naming them, and the files they point to stay.
TEST(EnsembleFolder, PartsThatAreLinksAreRefusedNotFollowed) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    const fs::path ens = dir / "ens";
    fs::create_directories(dir / "elsewhere");
    write_file(dir / "elsewhere" / "draw_0.kof", "precious\n");
    write_file(dir / "elsewhere" / "bashrc", "precious\n");
    struct Case {
        const char* link;    // in the folder
        const char* target;  // in the scratch folder
    };
    const Case cases[] = {{"golden", "elsewhere"},
                          {"summary.csv", "elsewhere/bashrc"},
                          {"golden/draw_0.kof", "elsewhere/draw_0.kof"},
                          {"golden/input", "elsewhere"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(ens);
        ASSERT_EQ(run_ensemble(options_for({run}, ens, 2, 2), stdout, nullptr), 0);
        fs::remove_all(ens / c.link);
        fs::create_symlink(dir / c.target, ens / c.link);
        EnsembleOptions o = options_for({run}, ens, 2, 2);
        o.force = true;
        try {
            run_ensemble(o, stdout, nullptr);
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            EXPECT_NE(std::string(e.what()).find(
                          "has a part that is a symbolic link: " + std::string(c.link) + "."),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(read_file(dir / "elsewhere" / "draw_0.kof"), "precious\n");
        EXPECT_EQ(read_file(dir / "elsewhere" / "bashrc"), "precious\n");
    }
}

TEST(EnsembleFolder, ScenarioNamesMustBeDistinctAndUsableAsFolders) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    fs::create_directories(dir / "elsewhere");
    const std::string same = copy_scenario(dir, "elsewhere/golden");
    const std::string comma = copy_scenario(dir, "a,b");
    struct Case {
        std::vector<std::string> runs;
        const char* message;
    };
    const Case cases[] = {
        {{run, same}, "two scenarios are named golden"},
        {{comma}, "the scenario name \"a,b\""},
        {{"missing"}, "missing.kif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            plan_ensemble(options_for(c.runs, dir / "ens", 2, 1));
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "ens"));
    }
}

TEST(EnsembleTaskList, OneSelfContainedQuotedLinePerDraw) {
    EXPECT_EQ(shell_quote("plain"), "'plain'");
    EXPECT_EQ(shell_quote("it's $HOME `x`"), "'it'\\''s $HOME `x`'");
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    EnsembleOptions o = options_for({run}, dir / "it's here", 3, 1);
    o.task_list = true;
    o.draws_per_task = 1;
    o.program = "/opt/kes/bin/kesmodel";
    Captured messages;
    ASSERT_EQ(run_ensemble(o, messages.get(), nullptr), 0);
    const std::string tasks = read_file(dir / "it's here" / "tasks.txt");
    const std::string first = "'/opt/kes/bin/kesmodel' --seed " +
                              std::to_string(ensemble_seed(1, 0)) + " --out '" + dir.path() +
                              "/it'\\''s here/golden/draw_0' --draw-of '" + dir.path() +
                              "/it'\\''s here' -- 'golden'\n";
    EXPECT_EQ(tasks.substr(0, first.size()), first);
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), '\n'), 3);
    EXPECT_FALSE(fs::exists(dir / "it's here" / "golden" / "draw_0.kof")) << "a draw was run";
    EXPECT_TRUE(fs::exists(dir / "it's here" / "seeds.csv"));
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Draws with parameter sets on worker threads, with and without a shared
// burn-in: draw i of each scenario of a grid is the single run with the
// scenario's value, set i and seed i.
TEST(EnsembleParameterSets, OnWorkersEachDrawIsTheSingleRunWithItsSet) {
    ScratchDir dir;
    InDir in_dir(dir);
    const std::string run = copy_scenario(dir);
    write_file(
        dir / "priors.txt",
        "biting_rate uniform 800 1200\nworm_lifespan_dist.mean truncated_normal 10 2 6 14\n");
    EnsembleOptions options = options_for({run}, dir / "sets", 0, 4);
    options.sample = 4;
    options.prior_file = "priors.txt";
    options.grid = {"round_coverage=0.5,0.9"};
    const EnsemblePlan plan = plan_ensemble(options);
    ASSERT_EQ(plan.parameter_sets.sets.size(), 4u);
    Captured messages;
    ASSERT_EQ(run_ensemble(options, messages.get(), nullptr), 0) << messages.text();
    EnsembleOptions branched = options;
    branched.out = (dir / "branched").string();
    branched.branch_at = 12 * 2000;  // January 2000, before the first round
    ASSERT_EQ(run_ensemble(branched, messages.get(), nullptr), 0) << messages.text();

    for (std::size_t s = 0; s < plan.scenarios.size(); ++s) {
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << plan.scenarios[s].name << ", draw " << i);
            RunRequest request{run + ".kif", dir.file("single"), plan.seeds[i]};
            request.overrides = plan.scenarios[s].overrides;
            for (const Override& o : plan.parameter_sets.sets[i]) request.overrides.push_back(o);
            {
                Model model;
                run_simulation(model, request);
            }
            const std::string draw = "draw_" + std::to_string(i) + ".kof";
            const std::string expected = read_file(dir / "single.kof");
            EXPECT_TRUE(read_file(dir / "sets" / plan.scenarios[s].name / draw) == expected);
            EXPECT_TRUE(read_file(dir / "branched" / plan.scenarios[s].name / draw) == expected);
        }
    }
}

// The size of a batch: a minute's worth of draws on the cores of a task;
// the cores, those the scheduler gave (SLURM_CPUS_PER_TASK) unless --jobs.
TEST(EnsembleTaskList, ABatchTakesAMinutesWorthOfDrawsOnTheCoresOfItsTask) {
    EXPECT_EQ(draws_per_line(0.5, 1, 1000), 120u);
    EXPECT_EQ(draws_per_line(0.5, 4, 1000), 480u);
    EXPECT_EQ(draws_per_line(0.5, 4, 300), 300u);  // no more than there are
    EXPECT_EQ(draws_per_line(90.0, 1, 10), 1u);    // a draw longer than a minute
    unsetenv("SLURM_CPUS_PER_TASK");
    EXPECT_EQ(batch_workers(0), 1u);
    setenv("SLURM_CPUS_PER_TASK", "6", 1);
    EXPECT_EQ(batch_workers(0), 6u);
    EXPECT_EQ(batch_workers(2), 2u);
    setenv("SLURM_CPUS_PER_TASK", "six", 1);
    EXPECT_EQ(batch_workers(0), 1u);
    unsetenv("SLURM_CPUS_PER_TASK");
}

}  // namespace
}  // namespace kes
