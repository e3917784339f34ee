/*
 * Checks that values given as overrides change the bytes of a run's three input files just as an
 * edit by hand would, and that overrides which cannot be applied are refused with an exact
 * message. The fixture first writes copies of the input files into a scratch directory. Each test
 * then turns option text into overrides, reads a run with them through the fixture and compares
 * the edited bytes with an expectation built by replacing whole lines. The last test needs no
 * files: it takes the table of field names through the parser and back.
 */
#include "input/overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// The commented fixtures of the readers' tests (listed rounds, values left
// out at the end of lines, a table block, a drug name with a blank in
// front), the regular rounds of the example, and a programme's settings.
class Overrides : public ::testing::Test {
protected:
    // Runs after the fixture object, and so its scratch directory member, is constructed. Each
    // test therefore starts with fresh copies in the line endings of the source files.
    void SetUp() override { write_fixtures(false); }

    // Writes each input file again under the same name, so a second call replaces the first set
    // and a test can go through both line endings with one table of run names.
    void write_fixtures(bool crlf) {
        const auto copy = [crlf](const std::string& name, const std::string& from) {
            const std::string text = read_text(from);
            write_text(name, crlf ? to_crlf(text) : text);
        };
        for (const char* name : {"test.kif", "params.txt", "drugs.txt"})
            copy(name, fixture_path(name));
        const std::string examples = std::string(KES_SOURCE_DIR) + "/examples/";
        copy("regular.kif", examples + "test.kif");
        for (const char* name : {"test_parameters.txt", "test_drugs.txt"})
            copy(name, examples + name);
        for (const char* name : {"da.kif", "da.txt", "programme_parameters.txt"})
            copy(name, examples + "programme/" + name);
    }

    // The edited files of `run` with the overrides.
    std::vector<InputBytes> edit(const std::string& run, const std::vector<Override>& overrides) {
        // The parsed input and the check serve only this call. The tests look at the bytes alone,
        // and a refusal is not handled here but left to the caller.
        RunInput input;
        InputCheck check(true, nullptr, nullptr);
        std::vector<InputBytes> files;
        read_input(input, run, overrides, check, files);
        return files;
    }

    // Has to outlive every read in a test, as the run names and the file names inside the run
    // files are given without a directory.
    ScratchDir scratch_;
};

// Parsing can itself refuse the text, before any file is involved; the end of the refusal test
// relies on that.
Override set(const std::string& text) { return parse_set_option(text); }

// `text` with each line `from` (whole, the first not yet replaced) made `to`.
std::string with_lines(std::string text,
                       const std::vector<std::pair<std::string, std::string>>& lines) {
    // The search position only moves forward, so the pairs must be listed in file order. This is
    // also how one table entry can name several similar lines.
    std::size_t at = 0;
    for (const auto& [from, to] : lines) {
        // The line breaks on both sides make the match a whole line: "5" does not match inside
        // "15". The first line of a text has no break in front of it and so cannot be named.
        const std::size_t found = text.find("\n" + from + "\n", at);
        // The marker text can never equal the file's bytes, so a wrong expectation shows up in the
        // failed comparison with the missing line named.
        if (found == std::string::npos) return "(no line \"" + from + "\")";
        text.replace(found + 1, from.size(), to);
        at = found + 1 + to.size();
    }
    return text;
}

// An override gives the bytes of the file edited by hand: the value's
// characters replaced, or added at the end of its line, nothing else.
TEST_F(Overrides, GiveTheBytesOfTheFileEditedByHand) {
    struct Case {
        const char* run;
        const char* set;
        std::size_t file;  // 0 run-control, 1 parameter, 2 drug file
        std::vector<std::pair<std::string, std::string>> lines;
    };
    // Numbers in brackets count from 1, so round_coverage[2] is the round of 2004. A name without
    // a number changes every entry, as round_drug=3 does on three lines. Where the value was left
    // out, it is added behind a blank: "15" becomes "15 7".
    const std::vector<Case> cases = {
        // run-control file: a real, an entry, every entry, a value left out
        {"test.kif", "blood_volume=2.5", 0, {{"1", "2.5"}}},
        {"test.kif", "round_coverage[2]=0.75", 0, {{"2004 6 0.7 2 1", "2004 6 0.75 2 1"}}},
        {"test.kif",
         "round_drug=3",
         0,
         {{"2003 6 0.8 2 0", "2003 6 0.8 3 0"},
          {"2004 6 0.7 2 1", "2004 6 0.7 3 1"},
          {"2005 6 0.6 1 0", "2005 6 0.6 3 0"}}},
        {"test.kif", "vc_percentage[2]=50", 0, {{"2007 1 2007 6", "2007 1 2007 6 50"}}},
        {"test.kif", "std_weight[1]=7", 0, {{"15", "15 7"}}},
        {"test.kif", "mf_class_bound[3]=6", 0, {{"5", "6"}}},
        {"test.kif", "end_year=2030", 0, {{"2020", "2030"}}},
        {"test.kif", "smear_count_dist.param1=0.8", 0, {{"6 0.5 0", "6 0.8 0"}}},
        // the regular rounds: one line for all
        {"regular.kif", "round_coverage=0.65", 0, {{"0.7 1 0", "0.65 1 0"}}},
        {"regular.kif", "n_rounds=5", 0, {{"3 0", "5 0"}}},
        {"regular.kif", "survey_interval=12", 0, {{"1990 7 36", "1990 7 12"}}},
        // programme settings
        {"da.kif", "stop_mda_coverage=0.7", 0, {{"stop_mda 5 0.65 2", "stop_mda 5 0.7 2"}}},
        {"da.kif", "pretas_test=antigen", 0, {{"pretas mf 0.01", "pretas antigen 0.01"}}},
        // parameter file: a life-table entry, the exposure table, a
        // distribution's mean, a table row, a function's parameter, a whole
        // number on a line that begins with a blank
        {"test.kif", "lt_cum_death[1]=0.2", 1, {{"15 0.1 0 2 3", "15 0.2 0 2 3"}}},
        {"test.kif", "age_exposure_table_women[3]=1.2", 1, {{"0.8 0.9", "0.8 1.2"}}},
        {"test.kif",
         "worm_lifespan_dist.mean=9",
         1,
         {{"0.5 0 30 2 8 0 0 0 0", "0.5 0 30 2 9 0 0 0 0"}}},
        {"test.kif", "exposure_dist_men.probability[2]=0.4", 1, {{"1 0.3", "1 0.4"}}},
        {"test.kif", "exposure_dist_women.type=3", 1, {{"0 0 100 4 2 0 0 0", "0 0 100 3 2 0 0 0"}}},
        {"test.kif", "vector_uptake_fn.param1=9", 1, {{"8 0.5 0 0 0", "8 9 0 0 0"}}},
        {"test.kif", "biting_rate=12", 1, {{" 10", " 12"}}},
        // drug file: a drug's distribution, a probability, its name
        {"test.kif", "kill_dist.mean[2]=0.6", 2, {{"0 0 1 11 0.5 2 1", "0 0 1 11 0.6 2 1"}}},
        {"test.kif", "mf_kill_p_none[1]=0.05", 2, {{"0.9 0", "0.9 0.05"}}},
        {"test.kif", "drug_name[3]=albendazole", 2, {{"albendazole + DEC", "albendazole"}}},
    };
    // The second pass shows that an edit keeps the carriage return at the end of its line, also
    // where a value is added there.
    for (const bool crlf : {false, true}) {
        write_fixtures(crlf);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.set) + (crlf ? " (crlf)" : ""));
            // Reading without overrides gives the baseline for both paths and bytes, so the
            // expectation differs from it by the listed lines alone.
            const std::vector<InputBytes> originals = edit(c.run, {});
            const std::vector<InputBytes> files = edit(c.run, {set(c.set)});
            // Stops the test here on a wrong count, since the loop below indexes three files.
            ASSERT_EQ(files.size(), 3u);
            for (std::size_t f = 0; f < 3; ++f) {
                // Stays empty for the files the override does not concern; with_lines then returns
                // the text as it is, which requires those files to be unchanged byte for byte.
                std::vector<std::pair<std::string, std::string>> lines;
                if (f == c.file) lines = c.lines;
                // Works on the copy, as the case itself is const. with_lines looks for "\n" after
                // the line, so in a CRLF file the "\r" has to belong to both the old and the new
                // text.
                for (auto& [from, to] : lines)
                    if (crlf) from += "\r", to += "\r";
                EXPECT_EQ(files[f].path, originals[f].path);
                EXPECT_EQ(files[f].bytes, with_lines(originals[f].bytes, lines))
                    << "file " << files[f].path;
            }
        }
    }
}

TEST_F(Overrides, ALaterOverrideOfTheSameValueWinsAndFileNamesComeFirst) {
    // The first override sets the three rounds to 0.5 and the second then changes round 2 to 0.9,
    // giving 0.5, 0.9, 0.5.
    const std::vector<InputBytes> files =
        edit("test.kif", {set("round_coverage=0.5"), set("round_coverage[2]=0.9")});
    EXPECT_EQ(with_lines(read_text("test.kif"), {{"2003 6 0.8 2 0", "2003 6 0.5 2 0"},
                                                 {"2004 6 0.7 2 1", "2004 6 0.9 2 1"},
                                                 {"2005 6 0.6 1 0", "2005 6 0.5 1 0"}}),
              files[0].bytes);
    // Another parameter file, and a value of it.
    write_text("other.txt", read_text("params.txt"));
    // The file name is given last on purpose: biting_rate must still land in other.txt, not in the
    // file the run names itself.
    const std::vector<InputBytes> other =
        edit("test.kif", {set("biting_rate=20"), set("parameter_file=other.txt")});
    EXPECT_EQ(other[1].path, "other.txt");
    EXPECT_EQ(with_lines(read_text("other.txt"), {{" 10", " 20"}}), other[1].bytes);
    // The parameter file the run names on disk still equals its source, so the edits are made to
    // the bytes in memory.
    EXPECT_EQ(read_text("params.txt"), read_text(fixture_path("params.txt")));
}

// The faults, each refused with the override's origin before anything is read.
TEST_F(Overrides, RefuseWhatTheFilesCannotHold) {
    // The third line holds the single value 5, so smear_count_dist has no param1 there. Setting
    // param2 alone would leave a gap in front of it.
    write_text("short.kif",
               join_lines({"params.txt", "drugs.txt", "5", "1", "0 0 0", "1", "2000 1 12",
                           "0 0 0 0 0 0", "0", "0", "2000", "2020", "100", "1", "0", "0"}));
    struct Case {
        const char* run;
        const char* set;
        const char* message;
    };
    // Some refusals depend on the file and not on the name. n_rounds is refused for test.kif,
    // which lists its rounds line by line, but accepted for regular.kif, where one line serves
    // all. A type may change from 4 to 3, but not to 10, which would need a table block after the
    // line.
    const Case cases[] = {
        {"test.kif", "round_coverag=0.5",
         "--set round_coverag=0.5: unknown field \"round_coverag\" (did you mean "
         "round_coverage?)\n"},
        {"test.kif", "kill_dist.men=0.5",
         "--set kill_dist.men=0.5: unknown field \"kill_dist.men\" (did you mean "
         "kill_dist.mean?)\n"},
        {"test.kif", "round_coverage[4]=0.5",
         "--set round_coverage[4]=0.5: test.kif has round_coverage[1] to round_coverage[3]: [4] "
         "is past the end\n"},
        {"test.kif", "round_coverage[0]=0.5",
         "--set round_coverage[0]=0.5: \"round_coverage[0]\": the number of an entry is a whole "
         "number from 1 in brackets (round_coverage[3])\n"},
        {"test.kif", "round_coverage[3]=1.5",
         "--set round_coverage[3]=1.5: coverage \"1.5\" is outside 0 to 1 (a fraction: 0.7 for "
         "70 %)\n"},
        {"test.kif", "biting_rate=12.5",
         "--set biting_rate=12.5: biting rate \"12.5\" is not a whole number\n"},
        {"test.kif", "blood_volume[2]=1",
         "--set blood_volume[2]=1: blood_volume is a single value: it takes no number\n"},
        {"regular.kif", "round_coverage[2]=0.5",
         "--set round_coverage[2]=0.5: one line of regular.kif gives round_coverage for every "
         "entry (a regular schedule): set round_coverage without a number\n"},
        {"test.kif", "n_rounds=4",
         "--set n_rounds=4: the lines of test.kif that follow depend on this value, and the file "
         "holds those of its own (3): change the file itself to change it\n"},
        {"test.kif", "exposure_dist_women.type=10",
         "--set exposure_dist_women.type=10: the lines of params.txt that follow depend on this "
         "value, and the file holds those of its own (4): change the file itself to change it\n"},
        {"test.kif", "tas_cutoff=3",
         "--set tas_cutoff=3: test.kif has no line `tas_cutoff CUTOFF`, which gives tas_cutoff: "
         "add one to set it\n"},
        {"test.kif", "exposure_dist_men.mean=2",
         "--set exposure_dist_men.mean=2: the line of exposure_dist_men in params.txt has no "
         "mean (its form leaves it out)\n"},
        {"test.kif", "worm_lifespan_dist.value[1]=2",
         "--set worm_lifespan_dist.value[1]=2: the line of worm_lifespan_dist in params.txt has "
         "no value (it has no table block: its type is not 10)\n"},
        {"short.kif", "smear_count_dist.param2=1",
         "--set smear_count_dist.param2=1: short.kif:3 leaves out smear_count_dist.param1, which "
         "comes before it: set that too\n"},
        {"test.kif", "drug_name[1]=/x",
         "--set drug_name[1]=/x: name \"/x\" begins with /, which makes its line a comment\n"},
        {"test.kif", "seed=5",
         "--set seed=5: the seed is not a value of the three files: give it with --seed (or, for "
         "each draw, in the seed column of the parameter sets)\n"},
        // A check with other values is the reader's, at the edited line.
        {"test.kif", "round_drug[1]=4",
         "--set round_drug[1]=4: test.kif:24: drug 4 of round 1 outside 1..3 of drugs.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(refusal([&] { edit(c.run, {set(c.set)}); }), c.message);
    }
    // No edit is needed here: without "=" the option text fails in the parser.
    EXPECT_EQ(refusal([] { set("round_coverage"); }),
              "--set round_coverage: give NAME=VALUE (--set round_coverage=0.8)\n");
}

TEST_F(Overrides, EveryNameOfTheTableIsTaken) {
    for (const std::string& name : field_names()) {
        // Holds the result of both parses. The first must lead back to the same name, so no two
        // listed names can share a line and field.
        FieldName n;
        EXPECT_EQ(parse_field_name(name, n), "") << name;
        EXPECT_EQ(field_name(n.line_field, n.field), name);
        // The parser takes a number after every listed name, as it sees no file. Whether that
        // entry exists is settled when the override is applied.
        EXPECT_EQ(parse_field_name(name + "[12]", n), "") << name;
        EXPECT_EQ(n.entry, 12);
    }
}

}  // namespace
}  // namespace kes
