/*
 * Checks how a run-control file and the parameter and drug files it names become a RunInput, and
 * with which text a faulty one is refused. The fixture writes valid parameter and drug files
 * before each test; a test then alters numbered lines of kif_lines() and hands them to read() for
 * the values or to refusal_of() for the message. One test stands apart and reads the commented
 * fixture files in several layouts. Dates become months counted from the start of the run, January
 * 2000, which is month 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/kof_format.h"
#include "input/input.h"
#include "input/input_files.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

class RunControlFile : public ::testing::Test {
protected:
    // Runs before each test, when scratch_ has already been built. Tests that need other
    // parameters or drugs write over these files before they read.
    void SetUp() override {
        write_text("params.txt", join_lines(parameter_lines()));
        write_text("drugs.txt", join_lines(drug_lines(3, 1)));
    }

    // Writes test.kif from `lines` and reads all three files.
    const RunInput& read(const std::vector<std::string>& lines) {
        write_text("test.kif", join_lines(lines));
        read_input(model_, "test.kif");
        // This refers to the shared model, so a later read() or refusal_of() writes into what an
        // earlier result points to. Compare first, then read again.
        return model_;
    }

    // Gives the text with which the reading ended, or "(accepted)" when nothing was refused. A
    // closing line break is part of the text and of the comparison.
    std::string refusal_of(const std::vector<std::string>& lines) {
        write_text("test.kif", join_lines(lines));
        return refusal([this] { read_input(model_, "test.kif"); });
    }

    ScratchDir scratch_;
    RunInput model_;
};

TEST(RunControlFixture, ReadsTheCommentedFilesAlikeInEveryLayout) {
    struct Variant {
        const char* name;
        std::string (*transform)(const std::string&);
    };
    const std::vector<Variant> variants = {
        {"as written", [](const std::string& text) { return text; }},
        {"crlf line ends", to_crlf},
        {"comments removed", without_comments},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        ScratchDir scratch;
        // The names must stay as they are, since test.kif names params.txt and drugs.txt and the
        // reader finds them by those names.
        for (const char* name : {"test.kif", "params.txt", "drugs.txt"}) {
            write_text(name, v.transform(read_text(fixture_path(name))));
        }
        RunInput model;
        read_input(model, "test.kif");
        const RunControl& r = model.run;

        EXPECT_EQ(r.parameter_file, "params.txt");
        EXPECT_EQ(r.drug_file, "drugs.txt");
        EXPECT_EQ(model.params.n_lt_classes, 2);
        EXPECT_EQ(model.params.transmission_factor, 0.001f);
        EXPECT_EQ(model.drugs.drugs.at(2).name, "albendazole + DEC");

        EXPECT_EQ(r.smear_count_dist.type, 6);
        EXPECT_EQ(r.smear_count_dist.param1, 0.5f);
        EXPECT_EQ(r.blood_volume, 1.0f);
        EXPECT_EQ(r.n_surveys, 3);
        EXPECT_EQ(r.cohort_mode, 1);
        EXPECT_EQ(r.detailed_output_on, 1);
        // March 2010 every 12 months, start 2000: 12 * 2010 + 2 - 24000.
        EXPECT_EQ(r.survey_month, (std::vector<int>{122, 134, 146}));
        // A blank line in place of the column switches: all 0.
        for (const int column : {r.dko_mf, r.dko_chr, r.dko_rw, r.dko_rl, r.dko_fw, r.dko_mw}) {
            EXPECT_EQ(column, 0);
        }

        EXPECT_EQ(r.n_vc_periods, 2);
        // The periods meet without overlapping: the first ends at 83, December 2006, and the
        // second starts at 84, January 2007.
        EXPECT_EQ(r.vc_start, (std::vector<int>{60, 84}));
        EXPECT_EQ(r.vc_end, (std::vector<int>{83, 89}));
        // 80 percent leaves 0.2; a line without a percentage reduces nothing.
        EXPECT_EQ(r.vc_factor, (std::vector<float>{0.2f, 1.0f}));

        EXPECT_EQ(r.n_rounds, 3);
        EXPECT_EQ(r.compliance_mode, 1);
        EXPECT_EQ(r.round_month, (std::vector<int>{41, 53, 65}));
        EXPECT_EQ(r.round_coverage, (std::vector<float>{0.8f, 0.7f, 0.6f}));
        EXPECT_EQ(r.round_drug, (std::vector<int>{2, 2, 1}));
        EXPECT_EQ(r.round_selective, (std::vector<int>{0, 1, 0}));
        // Drugs 2, 2, 1 with drug memory: two used, ranked in file order.
        EXPECT_EQ(r.n_drugs_used, 2);
        EXPECT_EQ(model.drugs.drug_slot, (std::vector<int>{1, 2, 0}));

        // The start is kept as 12 x 2000 = 24000, while the survey, period and round months are
        // relative to it.
        EXPECT_EQ(r.start_month, 24000);
        EXPECT_EQ(r.n_months, 240);
        // Shares 2, 2 (men) and 3, 3 (women), normalised in place.
        EXPECT_EQ(r.initial_size, 1000);
        // The shares add up to 2 + 2 + 3 + 3 = 10, so a class with share 2 gets 2/10 of 1000 = 200
        // persons and one with share 3 gets 300.
        EXPECT_EQ(r.initial_count[kMen], (std::vector<int>{200, 200}));
        EXPECT_EQ(r.initial_count[kWomen], (std::vector<int>{300, 300}));
        EXPECT_EQ(model.params.initial_share[kMen], (std::vector<float>{0.2f, 0.2f}));
        EXPECT_EQ(model.params.initial_share[kWomen], (std::vector<float>{0.3f, 0.3f}));

        EXPECT_EQ(r.n_mf_classes, 4);
        // There is one bound more than there are classes: the sentinel closes the last one.
        EXPECT_EQ(r.mf_class_bound, (std::vector<int>{0, 1, 5, 20, kClassSentinel}));
        EXPECT_EQ(r.n_age_classes, 3);
        EXPECT_EQ(r.age_class_bound, (std::vector<int>{15, 50, 80, kClassSentinel}));
        // A bound alone weighs 100; a weight of 0 stays 0.
        EXPECT_EQ(r.std_weight, (std::vector<int>{100, 0, 200}));
    }
}

TEST_F(RunControlFile, ListedSurveysAndRegularRounds) {
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 8, "2011 12 a note");
    set_line(lines, 13, "1");
    set_line(lines, 14, "0.5 3 1");
    set_line(lines, 15, "2001 1 6");
    const RunControl& r = read(lines).run;
    EXPECT_EQ(r.survey_month, (std::vector<int>{122, 143}));
    EXPECT_EQ(r.round_month, (std::vector<int>{12, 18}));
    EXPECT_EQ(r.round_coverage, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(r.round_drug, (std::vector<int>{3, 3}));
    EXPECT_EQ(r.round_selective, (std::vector<int>{1, 1}));
    EXPECT_EQ(r.n_drugs_used, 1);
    // Drug 3 is the one drug used, so it takes rank 1 although it stands third in the file; 0
    // marks a drug that no round uses.
    EXPECT_EQ(model_.drugs.drug_slot, (std::vector<int>{0, 0, 1}));
}

TEST_F(RunControlFile, RegularSurveysFollowTheirInterval) {
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 5, "3 0 0");
    set_line(lines, 6, "2");
    set_line(lines, 7, "2001 2 5");
    // A regular schedule has a single date line, so the second listed date must go, or the lines
    // after it would be read one place off. February 2001 is month 13, followed by 18 and 23.
    lines.erase(lines.begin() + 7);
    EXPECT_EQ(read(lines).run.survey_month, (std::vector<int>{13, 18, 23}));
}

TEST_F(RunControlFile, DrugSlotsAreUsedFlagsWithoutDrugMemory) {
    write_text("drugs.txt", join_lines(drug_lines(3, 0)));
    const RunInput& m = read(kif_lines());
    EXPECT_EQ(m.run.n_drugs_used, 2);
    // With drug memory a slot is a rank, such as {1, 2, 0} for the commented files. Without it a
    // used drug just gets 1, so drugs 2 and 3 both hold 1.
    EXPECT_EQ(m.drugs.drug_slot, (std::vector<int>{0, 1, 1}));
}

TEST_F(RunControlFile, CountsOfZeroLeaveOutTheirLines) {
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 5, "0 0 0");
    set_line(lines, 6, "1");
    set_line(lines, 7, "1990 1 12");  // present without surveys; not compared with the start
    set_line(lines, 10, "0");
    set_line(lines, 12, "0 2");
    // A last year equal to the start year gives a run of 0 months; the initial population is
    // formed all the same.
    set_line(lines, 17, "2000");
    set_line(lines, 22, "0");
    // The lines are erased from the end towards the start, so that the positions still to come
    // count as in kif_lines().
    lines.erase(lines.begin() + 22);                      // age class
    lines.erase(lines.begin() + 12, lines.begin() + 15);  // round lines
    lines.erase(lines.begin() + 10);                      // period
    lines.erase(lines.begin() + 7);                       // second survey date
    const RunControl& r = read(lines).run;
    EXPECT_TRUE(r.survey_month.empty());
    EXPECT_TRUE(r.vc_factor.empty());
    EXPECT_TRUE(r.round_month.empty());
    EXPECT_EQ(r.n_drugs_used, 0);
    EXPECT_EQ(model_.drugs.drug_slot, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r.compliance_mode, 2);
    EXPECT_EQ(r.n_months, 0);
    EXPECT_EQ(r.initial_count[kMen], (std::vector<int>{200, 200}));
    EXPECT_EQ(r.n_age_classes, 0);
    EXPECT_EQ(r.age_class_bound, (std::vector<int>{kClassSentinel}));
    EXPECT_TRUE(r.std_weight.empty());
}

TEST_F(RunControlFile, TheFirstSurveyMustComeAfterJanuaryOfTheStartYear) {
    std::vector<std::string> lines = kif_lines();
    // January 2000 is month 0 and is refused; February, month 1, is the earliest first survey. The
    // second survey may even lie before the start: January 1999 is -12.
    set_line(lines, 7, "2000 1");
    EXPECT_EQ(refusal_of(lines), "\nstarting time simulation must be before first survey\n");
    set_line(lines, 7, "2000 2");
    EXPECT_EQ(read(lines).run.survey_month[0], 1);
    // Only the first survey is compared.
    set_line(lines, 8, "1999 1");
    EXPECT_EQ(read(lines).run.survey_month[1], -12);
}

TEST_F(RunControlFile, AcceptsWhatLaterCodeHandles) {
    const std::vector<std::pair<int, std::string>> cases = {
        {8, "2009 3"},           // surveys out of order
        {14, "1990 6 0.8 2 0"},  // a round before the start
        {15, "2003 6 0.7 3 1"},  // a second round in the same month
        {18, "0"},               // no initial persons
        {20, "-0"},              // a first mf-count bound of 0, with a sign
    };
    for (const auto& [number, text] : cases) {
        SCOPED_TRACE(text);
        std::vector<std::string> lines = kif_lines();
        set_line(lines, number, text);
        EXPECT_EQ(refusal_of(lines), "(accepted)");
    }
}

TEST_F(RunControlFile, Refusals) {
    struct Case {
        std::vector<std::pair<int, std::string>> changes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{3, "10 0 0"}},
         "test.kif:3: discrete distribution 10 (a table) cannot be given here: this file has no "
         "table block\n"},
        {{{3, "8 1 0"}}, "test.kif:3: discrete distribution 8 not (yet) available\n"},
        {{{5, "-1 0 0"}}, "test.kif:5: number of surveys \"-1\" is negative\n"},
        {{{10, "-2"}}, "test.kif:10: number of vector-control periods \"-2\" is negative\n"},
        {{{12, "-1 0"}}, "test.kif:12: number of rounds \"-1\" is negative\n"},
        {{{14, "2003 6 0.8 4 0"}}, "test.kif:14: drug 4 of round 1 outside 1..3 of drugs.txt\n"},
        {{{15, "2004 6 0.7 0 1"}}, "test.kif:15: drug 0 of round 2 outside 1..3 of drugs.txt\n"},
        {{{13, "1"}, {14, "0.8 4 0"}, {15, "2003 6 12"}},
         "test.kif:14: drug 4 of the rounds outside 1..3 of drugs.txt\n"},
        {{{19, "0"}},
         "test.kif:19: number of mf-count classes \"0\" is outside 1 to 1000 (the first class "
         "holds the zero counts: at least one is needed)\n"},
        {{{20, "2"}, {21, "3"}},
         "test.kif:20: first mf-count class bound 2 above 1: small positive counts would have "
         "no class\n"},
        {{{21, "0"}}, "test.kif:21: mf-count class bound 0 does not ascend from 0\n"},
        {{{22, "-1"}}, "test.kif:22: number of age classes \"-1\" is negative\n"},
        {{{20, "-3"}}, "test.kif:20: lower bound of mf-count class 1 \"-3\" is negative\n"},
        {{{18, "-5"}}, "test.kif:18: initial population size \"-5\" is negative\n"},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines = kif_lines();
        for (const auto& [number, text] : c.changes) set_line(lines, number, text);
        EXPECT_EQ(refusal_of(lines), c.message);
    }

    // Age-class bounds that do not ascend.
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 22, "2");
    lines.push_back("5 30");
    EXPECT_EQ(refusal_of(lines), "test.kif:24: age-class bound 5 does not ascend from 15\n");

    lines = kif_lines();
    lines.resize(17);
    EXPECT_EQ(refusal_of(lines),
              "test.kif:18: end of file where the initial population size was expected\n");
    lines.resize(2);
    EXPECT_EQ(refusal_of(lines),
              "test.kif:3: end of file where the smear-count distribution was expected\n");
    EXPECT_EQ(refusal_of({}),
              "test.kif:1: end of file where the parameter file name was expected\n");
}

TEST_F(RunControlFile, RefusesInitialSharesThatFormNoPopulation) {
    std::vector<std::string> params = parameter_lines();
    // The last two numbers of a class line are its initial shares. With 0 in both classes there is
    // no total to divide by.
    set_line(params, 2, "15 0.1 0 0 0");
    set_line(params, 3, "80 1 0.2 0 0");
    write_text("params.txt", join_lines(params));
    EXPECT_EQ(refusal_of(kif_lines()),
              "test.kif:18: the initial shares of params.txt add up to 0: no initial population "
              "can be formed\n");

    // Shares so large that their total is beyond a float.
    set_line(params, 2, "15 0.1 0 3e38 3e38");
    write_text("params.txt", join_lines(params));
    EXPECT_EQ(refusal_of(kif_lines()),
              "test.kif:18: the initial shares of params.txt add up to more than a 32-bit real "
              "holds\n");
}

TEST_F(RunControlFile, FilesThatCannotBeOpened) {
    EXPECT_EQ(refusal([this] { read_input(model_, "missing.kif"); }),
              "file missing.kif does not exist");
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 1, "my params.txt");
    EXPECT_EQ(refusal_of(lines),
              "test.kif:1: the parameter file \"my params.txt\" does not exist: looked for as "
              "\"my params.txt\"\n");
    // Names are taken as given, spaces included.
    write_text("my params.txt", join_lines(parameter_lines()));
    // The parameter file is looked for first, so it has to exist by now for the drug file's
    // message to appear. The blank at the end stays part of the name, so drugs.txt is not found.
    set_line(lines, 2, "drugs.txt ");
    EXPECT_EQ(refusal_of(lines),
              "test.kif:2: the drug file \"drugs.txt \" does not exist: looked for as "
              "\"drugs.txt \"\n");
    set_line(lines, 2, "drugs.txt");
    EXPECT_EQ(read(lines).run.parameter_file, "my params.txt");
}

// A name that begins with '.' or '/' makes its line a comment, so the next
// line is taken for the name: the first message says so, at the comment, and
// nothing after it is read.
TEST_F(RunControlFile, AFileNameThatReadsAsACommentIsSaidToBeOne) {
    namespace fs = std::filesystem;
    // The folder and its drug file do exist, so the message about "./drugs/ida.txt" comes from the
    // leading "." and not from a missing file.
    fs::create_directory("drugs");
    write_text("drugs/ida.txt", join_lines(drug_lines(3, 0)));
    const std::string fix =
        " looks like a file name, but a line that begins with '.' or '/' is a comment, so the "
        "file names were taken from the data lines after it (line ";
    const std::string write =
        " file); write the name without the leading '.' or '/' (it is looked for in the working "
        "directory, then next to the run-control file)";
    struct Case {
        int line;
        const char* name;
        std::string message;  // the only one of a check
    };
    const Case cases[] = {
        {2, "./drugs/ida.txt",
         "test.kif:2: a file-name line is missing here: \"./drugs/ida.txt\"" + fix +
             "3, \"5 0 0\", for the drug" + write},
        // The drug file's name is taken for the parameter file's, and the
        // smear-count line for the drug file's.
        {1, "/no/such/folder/params.txt",
         "test.kif:1: a file-name line is missing here: \"/no/such/folder/params.txt\"" + fix +
             "3, \"5 0 0\", for the drug" + write},
        {2, "../drugs.txt",
         "test.kif:2: a file-name line is missing here: \"../drugs.txt\"" + fix +
             "3, \"5 0 0\", for the drug" + write},
        // A comment that does not look like a path leaves the usual message.
        {2, "/ the drug file",
         "test.kif:3: the drug file \"5 0 0\" does not exist: looked for as \"5 0 0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = kif_lines();
        set_line(lines, c.line, c.name);
        write_text("test.kif", join_lines(lines));
        RunInput input;
        InputCheck check(false, nullptr, nullptr);
        read_input(input, "test.kif", check);
        ASSERT_FALSE(check.messages().empty());
        EXPECT_EQ(check.messages().front().text, c.message);
        EXPECT_EQ(check.errors(), 1);
    }
    // Written without the leading "./", the name is read.
    std::vector<std::string> lines = kif_lines();
    set_line(lines, 2, "drugs/ida.txt");
    EXPECT_EQ(read(lines).drugs.n_drugs, 3);
}

}  // namespace
}  // namespace kes
