/*
 * Checks the reader of the parameter file: which values it stores, which unusual input it accepts,
 * and the exact message for what it refuses. One test reads the commented fixture; the others
 * start from a valid list of lines, change some by number, write the result to a scratch directory
 * and read it back. Since the file is read by position, switches and table blocks shift what
 * follows, and several tests check the last value to show that the reader is still in step. Line
 * numbers count from 1, in the changes as in the messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_files.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// Reads one file from start to end into a fresh object, so nothing carries over between cases. A
// refusal passes through to the caller.
Parameters read_parameters(const std::string& path) {
    InputFile file(path);
    Parameters params;
    read_parameter_file(file, params);
    return params;
}

// Writes params.txt by its bare name, so the caller must hold a ScratchDir. The same name opens
// each expected message. Lines that are read without complaint give "(accepted)".
std::string refusal_of(const std::vector<std::string>& lines) {
    write_text("params.txt", join_lines(lines));
    return refusal([] { read_parameters("params.txt"); });
}

// Reads the fixture where it lies and writes nothing, so it needs no scratch directory.
TEST(ParameterFile, ReadsTheCommentedFixture) {
    const Parameters p = read_parameters(fixture_path("params.txt"));

    EXPECT_EQ(p.n_lt_classes, 2);
    // Ages and cumulative deaths have one entry more than there are classes: a 0 stands in front
    // as the start of the first class. Fertility and the initial shares have one entry per class.
    EXPECT_EQ(p.lt_age, (std::vector<int>{0, 15, 80}));
    EXPECT_EQ(p.lt_cum_death, (std::vector<float>{0.0f, 0.1f, 1.0f}));
    EXPECT_EQ(p.fertility, (std::vector<float>{0.0f, 0.2f}));
    EXPECT_EQ(p.initial_share[kMen], (std::vector<float>{2.0f, 2.0f}));
    EXPECT_EQ(p.initial_share[kWomen], (std::vector<float>{3.0f, 3.0f}));
    // One entry per year of age: [0..14] class 0, [15..79] class 1, [80] 0.
    ASSERT_EQ(p.fertility_by_year.size(), 81u);
    for (int a = 0; a <= 80; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(p.fertility_by_year[a], a < 15 ? 0.0f : a < 80 ? 0.2f : 0.0f);
    }
    EXPECT_EQ(p.warmup_infection_rate, 0.5f);

    // Table form: N + 1 lines, the long comment line between them skipped.
    EXPECT_EQ(p.exposure_by_function, 0);
    EXPECT_EQ(p.age_exposure_table[kMen], (std::vector<float>{0.2f, 1.0f, 0.8f}));
    EXPECT_EQ(p.age_exposure_table[kWomen], (std::vector<float>{0.3f, 1.1f, 0.9f}));

    // A unit-mean line of type 10 with its table block.
    EXPECT_EQ(p.exposure_dist_men.type, 10);
    EXPECT_EQ(p.exposure_dist_men.mean, 1.0f);
    EXPECT_EQ(p.exposure_dist_men.n_rows, 3);
    EXPECT_EQ(p.exposure_dist_men.values, (std::vector<float>{0.5f, 1.0f, 2.0f}));
    // The second column is kept as it stands in the rows: "1 0.3" gives 0.3, with nothing added up
    // from the row before.
    EXPECT_EQ(p.exposure_dist_men.cum_probs, (std::vector<float>{0.2f, 0.3f, 0.7f}));
    // Unit-mean form: the fifth value is param1, the mean is 1.
    EXPECT_EQ(p.exposure_dist_women.type, 4);
    EXPECT_EQ(p.exposure_dist_women.mean, 1.0f);
    // The line is "0 0 100 4 2 0 0 0": offset, lower bound, upper bound and type, then param1
    // directly, as this form has no place for a mean.
    EXPECT_EQ(p.exposure_dist_women.param1, 2.0f);
    EXPECT_EQ(p.exposure_dist_women.upper, 100.0f);
    EXPECT_TRUE(p.exposure_dist_women.values.empty());

    EXPECT_EQ(p.establishment_ratio, 0.01f);
    // The full form has nine values. "0.5 0 30 2 8 0 0 0 0" gives offset 0.5, bounds 0 and 30,
    // type 2 and mean 8, with the parameters after the mean.
    EXPECT_EQ(p.worm_lifespan_dist.offset, 0.5f);
    EXPECT_EQ(p.worm_lifespan_dist.type, 2);
    EXPECT_EQ(p.worm_lifespan_dist.mean, 8.0f);
    EXPECT_EQ(p.worm_lifespan_dist.upper, 30.0f);
    EXPECT_EQ(p.prepatent_dist.type, 0);
    EXPECT_EQ(p.prepatent_dist.mean, 1.0f);
    EXPECT_EQ(p.mating_required, 1);
    EXPECT_EQ(p.mf_production_scale, 1.5f);
    EXPECT_EQ(p.mf_production_dist.mean, 1.0f);
    EXPECT_EQ(p.mf_production_dist.param1, 3.0f);
    EXPECT_EQ(p.mf_survival, 0.9f);

    EXPECT_EQ(p.larval_immunity_on, 1);
    EXPECT_EQ(p.larval_immunity_halflife_dist.mean, 5.0f);
    EXPECT_EQ(p.larval_immunity_fn.type, 2);
    EXPECT_EQ(p.larval_immunity_fn.param1, 1.0f);
    EXPECT_EQ(p.larval_immunity_fn.param2, 2.0f);
    EXPECT_EQ(p.larval_immunity_fn.flag, 0);
    EXPECT_EQ(p.inherit_larval_immunity, 1);
    // Worm immunity off: the function of a type that does not exist is kept.
    EXPECT_EQ(p.worm_immunity_on, 0);
    EXPECT_EQ(p.worm_immunity_halflife_dist.mean, 10.0f);
    EXPECT_EQ(p.worm_immunity_fn.type, 12);
    EXPECT_EQ(p.worm_immune_factor_dist.mean, 1.0f);
    EXPECT_EQ(p.inherit_worm_immunity, 0);  // a blank line

    EXPECT_EQ(p.hydrocele_threshold_dist.type, 7);
    EXPECT_EQ(p.hydrocele_threshold_dist.param1, 5.0f);
    // Uses four parameters, each with a different value, so a shift by one place on the line would
    // show.
    const ContinuousDistribution& l = p.lymphoedema_threshold_dist;
    EXPECT_EQ(l.type, 11);
    EXPECT_EQ(l.mean, 0.5f);
    EXPECT_EQ(l.param1, 2.0f);
    EXPECT_EQ(l.param2, 1.0f);
    EXPECT_EQ(l.param3, 0.1f);
    EXPECT_EQ(l.param4, 0.2f);
    EXPECT_EQ(p.biting_rate, 10);  // a line that begins with a space
    EXPECT_EQ(p.vector_uptake_fn.type, 8);
    EXPECT_EQ(p.vector_uptake_fn.param1, 0.5f);
    EXPECT_EQ(p.transmission_factor, 0.001f);
}

// The switch decides how many lines follow it, so this test also checks that the reader finds its
// place again after the shorter form.
TEST(ParameterFile, FunctionsOfAgeTakeThePlaceOfTheTable) {
    ScratchDir scratch;
    // Any non-zero switch means functions: two lines, no table.
    std::vector<std::string> lines = parameter_lines();
    set_line(lines, 5, "2");
    // A function line starts with its type: here type 1, param1 0.5 and param2 1.
    set_line(lines, 6, "1 0.5 1 0 0");
    set_line(lines, 7, "6 10 0.2 1 0");
    lines.erase(lines.begin() + 7);
    write_text("params.txt", join_lines(lines));
    const Parameters p = read_parameters("params.txt");
    EXPECT_EQ(p.exposure_by_function, 2);
    EXPECT_EQ(p.age_exposure_fn[kMen].type, 1);
    EXPECT_EQ(p.age_exposure_fn[kMen].param2, 1.0f);
    EXPECT_EQ(p.age_exposure_fn[kWomen].type, 6);
    EXPECT_EQ(p.age_exposure_fn[kWomen].param3, 1.0f);
    EXPECT_TRUE(p.age_exposure_table[kMen].empty());
    // The line right after the functions and the last value of the file both come out right only
    // if exactly two lines were read.
    EXPECT_EQ(p.exposure_dist_men.param1, 2.0f);
    EXPECT_EQ(p.transmission_factor, 0.001f);
}

TEST(ParameterFile, ValuesMissingFromALineAreZero) {
    ScratchDir scratch;
    std::vector<std::string> lines = parameter_lines();
    // Ends after the type. In this full form the mean is read from the line, so it becomes 0; the
    // 1 of the unit-mean form does not apply.
    set_line(lines, 12, "1 0 30 2");
    set_line(lines, 31, "0");
    write_text("params.txt", join_lines(lines));
    const Parameters p = read_parameters("params.txt");
    EXPECT_EQ(p.worm_lifespan_dist.offset, 1.0f);
    EXPECT_EQ(p.worm_lifespan_dist.type, 2);
    EXPECT_EQ(p.worm_lifespan_dist.mean, 0.0f);
    EXPECT_EQ(p.vector_uptake_fn.param1, 0.0f);
}

TEST(ParameterFile, AcceptsWhatLaterCodeHandles) {
    ScratchDir scratch;
    struct Case {
        int line;
        const char* text;
    };
    // Each case changes one line of a valid file. The last one shows that text after the expected
    // values is ignored.
    const std::vector<Case> cases = {
        {9, "0 5 4 0 0 0 0 0"},  // bounds do not apply to a fixed value
        {2, "15 0.1 0 0 3"},     // a share of 0
        {3, "80 1 0.2 2 3 with a note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines = parameter_lines();
        set_line(lines, c.line, c.text);
        EXPECT_EQ(refusal_of(lines), "(accepted)");
    }
    // With an immunity off, its function's type need not exist.
    std::vector<std::string> lines = parameter_lines();
    set_line(lines, 18, "0");
    set_line(lines, 20, "-1 0 0 0 0");
    set_line(lines, 23, "0");
    set_line(lines, 25, "10 0 0 0 0");
    EXPECT_EQ(refusal_of(lines), "(accepted)");
}

TEST(ParameterFile, RefusesWhatNoLaterCodeCouldUse) {
    ScratchDir scratch;
    struct Case {
        // Pairs of a line number, counted from 1, and the text that replaces the whole line.
        std::vector<std::pair<int, std::string>> changes;
        int keep_lines;  // the file is cut after this many lines (0: whole)
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{1, "0"}}, 0, "params.txt:1: number of life-table classes \"0\" is outside 1 to 10000\n"},
        {{{1, "10001"}},
         0,
         "params.txt:1: number of life-table classes \"10001\" is outside 1 to 10000\n"},
        {{{2, "0 0.1 0 2 3"}},
         0,
         "params.txt:2: age of life-table class 1 \"0\" is outside 1 to 4194304\n"},
        {{{3, "4194305 1 0.2 2 3"}},
         0,
         "params.txt:3: age of life-table class 2 \"4194305\" is outside 1 to 4194304\n"},
        {{{2, "15 0.1 -2 2 3"}},
         0,
         "params.txt:2: fertility of life-table class 1 \"-2\" is negative\n"},
        {{{3, "80 1 0.2 -1 3"}},
         0,
         "params.txt:3: initial share of men of life-table class 2 \"-1\" is negative\n"},
        {{{3, "80 1 0.2 2 nan"}},
         0,
         "params.txt:3: initial share of women of life-table class 2 \"nan\" is not a finite "
         "number\n"},
        {{{3, "15 1 0.2 2 3"}}, 0, "params.txt:3: life-table age 15 does not ascend from 15\n"},
        {{{2, "15 -0.1 0 2 3"}},
         0,
         "params.txt:2: cumulative death probability of life-table class 1 \"-0.1\" is negative\n"},
        {{{2, "15 1.1 0 2 3"}},
         0,
         "params.txt:2: cumulative death probability of life-table class 1 \"1.1\" is outside "
         "0 to 1\n"},
        {{{3, "80 0.05 0.2 2 3"}},
         0,
         "params.txt:3: cumulative death probability 0.05 decreases from 0.1\n"},
        // A newborn's draw reaches 32767/32768 = 0.99996948...
        {{{3, "80 0.99996 0.2 2 3"}},
         0,
         "params.txt:3: cumulative death probability ends at 0.99996, below the largest draw "
         "0.999969482 (32767/32768) of a newborn's age at death: end the table at 1\n"},
        {{{9, "0 0 100 8 2 0 0 0"}},
         0,
         "params.txt:9: continuous distribution 8 not (yet) available\n"},
        {{{28, "0 0 100 -1 20 5 0 0 0"}},
         0,
         "params.txt:28: continuous distribution -1 not (yet) available\n"},
        {{{12, "0 31 30 2 8 0 0 0 0"}},
         0,
         "params.txt:12: lower bound 31 above upper bound 30: no draw can meet them\n"},
        {{{29, "0 0.5 0.25 11 30 0 0 0 0"}},
         0,
         "params.txt:29: lower bound 0.5 above upper bound 0.25: no draw can meet them\n"},
        {{{10, "0 0 0 10 0 0 0 0"}, {11, "0"}},
         0,
         "params.txt:11: number of table rows of the women's exposure distribution \"0\" is "
         "outside 1 to 1000000\n"},
        {{{10, "0 0 0 10 0 0 0 0"}, {11, "-2"}},
         0,
         "params.txt:11: number of table rows of the women's exposure distribution \"-2\" is "
         "outside 1 to 1000000\n"},
        {{{31, "10 0.5 0 0 0"}}, 0, "params.txt:31: response function 10 not (yet) available\n"},
        {{{20, "-1 1 2 0 0"}}, 0, "params.txt:20: response function -1 not (yet) available\n"},
        {{{25, "12 0.1 4 2 0"}}, 0, "params.txt:25: response function 12 not (yet) available\n"},
        {{},
         20,
         "params.txt:21: end of file where the larval immune factor distribution was "
         "expected\n"},
        {{}, 1, "params.txt:2: end of file where life-table class 1 was expected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Built anew for each case, so one case's changes do not reach the next.
        std::vector<std::string> lines = parameter_lines();
        for (const auto& [number, text] : c.changes) set_line(lines, number, text);
        if (c.keep_lines > 0) lines.resize(static_cast<std::size_t>(c.keep_lines));
        EXPECT_EQ(refusal_of(lines), c.message);
    }
}

TEST(ParameterFile, RefusesATableWhereNoTableBlockCanFollow) {
    ScratchDir scratch;
    for (const int number : {16, 19, 21, 24, 26, 28, 29}) {
        SCOPED_TRACE(number);
        std::vector<std::string> lines = parameter_lines();
        // The bounds 0 and 1 are in order, so the type is the only reason to refuse the line.
        set_line(lines, number, "0 0 1 10 1 0 0 0 0");
        EXPECT_EQ(refusal_of(lines),
                  "params.txt:" + std::to_string(number) +
                      ": continuous distribution 10 (a table) cannot be given here: no table "
                      "block can follow this line\n");
    }
}

TEST(ParameterFile, TableBlocksFollowTheirLinesWhereverAllowed) {
    ScratchDir scratch;
    for (const int number : {9, 10, 12, 13}) {
        SCOPED_TRACE(number);
        std::vector<std::string> lines = parameter_lines();
        set_line(lines, number, "0 0 0 10 0 0 0 0 0");
        // As numbers count from 1 and positions from 0, this position is just behind the changed
        // line. The block is its row count, 2, and then two rows of value and probability.
        lines.insert(lines.begin() + number, {"2", "3 0.5", "4 0.5"});
        write_text("params.txt", join_lines(lines));
        const Parameters p = read_parameters("params.txt");
        for (const ContinuousDistribution* d : {&p.exposure_dist_men, &p.exposure_dist_women,
                                                &p.worm_lifespan_dist, &p.prepatent_dist}) {
            // Must hold for all four distributions: the one with type 10 has the two rows, and the
            // others have neither, so a block cannot end up with the wrong distribution.
            EXPECT_EQ(d->type == 10, d->n_rows == 2);
        }
        // The last value of the file is right only if the reader took exactly the three lines of
        // the block.
        EXPECT_EQ(p.transmission_factor, 0.001f);
    }
    // A table block cut short.
    std::vector<std::string> lines = parameter_lines();
    set_line(lines, 9, "0 0 0 10 0 0 0 0");
    lines.resize(9);
    lines.insert(lines.end(), {"3", "1 0.5", "2 0.5"});
    EXPECT_EQ(refusal_of(lines),
              "params.txt:13: end of file where table row 3 of the men's exposure distribution "
              "was expected\n");
}

}  // namespace
}  // namespace kes
