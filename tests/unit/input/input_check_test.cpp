// The three input files read by a check that records every error and goes
// on: the common mistakes of a user and each field's domain, each with the
// one message it gives; several mistakes at once; what a check does after a
// value that the lines to come depend on; and where the named files are
// looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_check.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// A default Files holds the fixture's own lines, which give no message. A test changes the lines
// it is about and leaves the rest, so what the check then reports comes from that change alone.
// The drug file has three drugs, the count that the last test reads back.
struct Files {
    std::vector<std::string> kif = kif_lines();
    std::vector<std::string> params = parameter_lines();
    std::vector<std::string> drugs = drug_lines(3, 1);
};

// Writes the three files, reads them with a check that goes on, and returns
// every message in the order found.
std::vector<std::string> check_of(const Files& files, const std::string& kif = "test.kif") {
    // The name of the run-control file is also the start of its messages, as in "test.kif:18:
    // ...". The other two names are fixed, because the fixture's run-control file refers to
    // params.txt and drugs.txt. The names are relative, so each test makes its ScratchDir before
    // it calls this.
    write_text(kif, join_lines(files.kif));
    write_text("params.txt", join_lines(files.params));
    write_text("drugs.txt", join_lines(files.drugs));
    // The false lets the reading go on after an error, so that one call can return several
    // messages. A read_input without a check stops at the first error instead.
    InputCheck check(false, nullptr, nullptr);
    RunInput model;
    read_input(model, kif, check);
    std::vector<std::string> texts;
    // Whether a message is an error or a warning is not returned separately. The expected texts
    // tell them apart by the word "warning:" after the line number.
    for (const InputMessage& m : check.messages()) texts.push_back(m.text);
    return texts;
}

// The tests below compare whole lists of messages, so they rest on this one: a message caused by
// the fixture itself would turn up in their lists too.
TEST(InputCheck, TheFixtureFilesAreClean) {
    ScratchDir scratch;
    EXPECT_EQ(check_of(Files{}), std::vector<std::string>{});
}

// A data line of one of the files replaced: "kif", "params" or "drugs".
struct Edit {
    // Any word other than "kif" and "params" selects the drug file, so a misspelt name edits
    // drugs.txt without an error.
    const char* file;
    // Counted from 1. The fixture has no comment lines, so the same number is the line number in
    // the message: an edit at "kif" 18 is reported as test.kif:18.
    int line;  // the data line of kif_lines(), parameter_lines() or drug_lines()
    const char* text;
};

// The fixture files with the edits made (a line beyond a file's end adds
// lines), and the edits in words for a trace.
Files edited(const std::vector<Edit>& edits, std::string& trace) {
    // Every call starts again from the fixture, so the edits of one case do not reach the next.
    Files files;
    for (const Edit& e : edits) {
        // A reference, not a copy: the edit has to change the lines inside `files`, which are
        // returned.
        std::vector<std::string>& lines = std::string(e.file) == "kif"      ? files.kif
                                          : std::string(e.file) == "params" ? files.params
                                                                            : files.drugs;
        if (static_cast<std::size_t>(e.line) > lines.size())
            lines.resize(static_cast<std::size_t>(e.line));
        set_line(lines, e.line, e.text);
        // Adds to what the caller passes in, so the caller gives an empty string for each case.
        // The edits of the first case below begin "kif:18 1000.0; kif:16 2000.0; ".
        trace += std::string(e.file) + ":" + std::to_string(e.line) + " " + e.text + "; ";
    }
    return files;
}

// Values that scripts, spreadsheets and open-ended tables give, which the
// model runs as meant: whole numbers written with a point and zeros, an age
// bound of 200 for "all ages", a life table that goes on to 200 years or ends
// at 0.99999 (five digits). What is unusual but meaningful is warned about.
TEST(InputCheck, PlausibleValuesRun) {
    // An empty list of messages means that the values run without even a warning.
    struct Case {
        std::vector<Edit> edits;
        std::vector<std::string> messages;
    };
    // The cases come in pairs that differ in one condition. A life table ending at 0.99999 is
    // warned about with initial shares 2 and 3, but not with 0 and 0. A second age class up to 200
    // years is accepted while it starts below the life table's last age of 80. Once the first
    // class also reaches to 80, the second starts at 80, where nobody is left, and is warned
    // about.
    const std::vector<Case> cases = {
        {{{"kif", 18, "1000.0"}, {"kif", 16, "2000.0"}, {"kif", 17, "2020."}, {"kif", 23, "15.0"}},
         {}},
        {{{"kif", 23, "200"}, {"params", 3, "200 1 0.2 2 3"}}, {}},
        {{{"kif", 22, "2"}, {"kif", 24, "200"}}, {}},
        {{{"params", 3, "80 0.99999 0.2 2 3"}},
         {"params.txt:3: warning: cumulative death probability ends at 0.99999: the draw of an "
          "initial person's age at death, conditioned on the age reached, can pass it (up to "
          "0.999999999134 in life-table class 2, 15 to 80 years); such a draw gives the last age, "
          "80 years, as the age at death"}},
        // Without initial persons of that class no draw passes the end.
        {{{"params", 3, "80 0.99999 0.2 0 0"}}, {}},
        {{{"kif", 22, "2"}, {"kif", 23, "80"}, {"kif", 24, "200"}},
         {"test.kif:24: warning: age class 2 (80 to 200 years) starts at or above the life "
          "table's last age, 80 years: nobody is ever in it"}},
    };
    // One directory serves all cases, since check_of writes all three files anew each time and
    // leaves no line of the case before.
    ScratchDir scratch;
    for (const Case& c : cases) {
        std::string trace;
        const Files files = edited(c.edits, trace);
        // The trace lasts until the end of the loop body, so a failure names the edits of its own
        // case and no others.
        SCOPED_TRACE(trace);
        // The lists must agree in number, order and wording, so an additional message fails the
        // case as much as a missing one.
        EXPECT_EQ(check_of(files), c.messages);
    }
}

// The twelve slips of another unit: values inside their domain that are
// unlikely for their unit, each warned of with its likely meaning, and the
// run goes on. (A TAS sample above the children there are: the TAS design
// warnings of programme_settings_test.)
TEST(InputCheck, SlipsOfAnotherUnitAreWarnedWithTheirLikelyMeaning) {
    // A case may need several edits to reach the field it is about, but it must still give exactly
    // one message.
    struct Case {
        std::vector<Edit> edits;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"kif", 11, "2005 1 2006 12 0.5"}},
         "test.kif:11: warning: percentage of vector-control period 1 0.5: the field is in per "
         "cent: 50 for 50 % (0.5 is half of 1 %)"},
        {{{"kif", 4, "20"}},
         "test.kif:4: warning: blood volume 20: the unit is 20 cmm already: 1 for a smear of 20 "
         "cmm, 3 for 60 cmm (20 is 400 cmm)"},
        {{{"kif", 13, "1"}, {"kif", 14, "0.8 2 0"}, {"kif", 15, "2003 6 1"}},
         "test.kif:15: warning: interval of the regular rounds 1: months between rounds: 12 for "
         "yearly rounds, 6 for twice a year"},
        {{{"kif", 18, "0"}},
         "test.kif:18: warning: initial population size 0: nobody to simulate: the run has no "
         "persons, and only births could add some"},
        {{{"params", 12, "0 0 300 0 120 0 0 0 0"}},
         "params.txt:12: warning: the mean 120 of the worm lifespan distribution: years, not "
         "months: adult worms live about 4 to 10 years, 10 for 120 months"},
        {{{"params", 13, "0 0 50 0 8 0 0 0 0"}},
         "params.txt:13: warning: the mean 8 of the prepatent period distribution: years, not "
         "months: about 0.5 to 1 year, 0.67 for 8 months"},
        {{{"params", 11, "0.3"}},
         "params.txt:11: warning: establishment ratio 0.3: above 10 % of the inoculated larvae is "
         "unlikely: the value is a fraction, of the order of 0.001 (0.3 % is 0.003)"},
        {{{"params", 19, "0 -10 100 0 -5 0 0 0 0"}},
         "params.txt:19: warning: the mean -5 of the larval immunity half-life distribution: a "
         "half-life is a time, not below 0: the immunity would grow"},
        {{{"params", 16, "0 0 10 5 2 0.8 0 0"}},
         "params.txt:16: warning: the mean 1 of the mf production distribution is not below its "
         "maximum (param2) 0.8: a scaled beta lies between 0 and its maximum, and is drawn with "
         "its mean held just below the maximum"},
        {{{"kif", 24, "stop_mda 2"}, {"kif", 25, "tas_followup 2 24"}},
         "test.kif:25: warning: months to TAS 2 of tas_followup 2: months, not years: WHO's TAS 2 "
         "and 3 follow 2 to 3 years apart, 24 to 36"},
        {{{"kif", 24, "stop_mda 2"}, {"kif", 25, "pretas mf 1"}},
         "test.kif:25: warning: pre-TAS threshold of pretas 1: a share above 10 % is unlikely "
         "here: the value is a fraction, 0.01 for 1 % (1 passes every pre-TAS)"},
        {{{"kif", 24, "tas 2010 1"}, {"kif", 25, "tas_threshold 0.5"}},
         "test.kif:25: warning: TAS threshold of tas_threshold 0.5: a share above 10 % is unlikely "
         "here: the value is a fraction, 0.01 for 1 %"},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        std::string trace;
        const Files files = edited(c.edits, trace);
        SCOPED_TRACE(trace);
        // One warning and nothing else: an error beside it would mean that the value had left its
        // domain or that the setting-up edits were wrong.
        EXPECT_EQ(check_of(files), std::vector<std::string>{c.message});
    }
}

// Each case changes one line and expects one message, which also shows that a refused value sets
// off no further complaint. A start year of 10000 lies after the end year 2020, yet only its own
// domain is reported.
TEST(InputCheck, EachMistakeIsNamedWhereItIs) {
    struct Case {
        const char* file;  // "kif", "params" or "drugs"
        int line;          // the data line of kif_lines(), parameter_lines() or drug_lines()
        const char* text;  // in its place
        std::string message;
    };
    // A value missing at the end of a line counts as 0, and the field's domain decides what
    // follows. A missing survey month is an error, since 0 is outside 1 to 12; a missing
    // vector-control percentage is a warning, since 0 is allowed. Some rules join two values that
    // are each valid: 0.7 for the full kill and 0.5 for no kill add up to 1.2, and the end year
    // 202 lies inside 0 to 9999 but before the start year 2000.
    const std::vector<Case> cases = {
        // What is not wholly a number of its type.
        {"kif", 18, "5OO", "test.kif:18: initial population size \"5OO\" is not a whole number"},
        {"kif", 18, "500.5",
         "test.kif:18: initial population size \"500.5\" is not a whole number"},
        {"kif", 18, "5e2", "test.kif:18: initial population size \"5e2\" is not a whole number"},
        {"kif", 14, "2003 6 0,7 2 0", "test.kif:14: coverage of round 1 \"0,7\" is not a number"},
        {"kif", 14, "2003 6 O.7 2 0", "test.kif:14: coverage of round 1 \"O.7\" is not a number"},
        {"kif", 4, "1.5e", "test.kif:4: blood volume \"1.5e\" is not a number"},
        {"kif", 3, "5 nan 0",
         "test.kif:3: first parameter of the smear-count distribution \"nan\" is not a finite "
         "number"},
        {"params", 4, "inf", "params.txt:4: warm-up infection rate \"inf\" is not a finite number"},
        {"params", 30, "10.5", "params.txt:30: biting rate \"10.5\" is not a whole number"},
        // Domains of the run-control file.
        {"kif", 4, "0", "test.kif:4: blood volume \"0\" is not above 0"},
        {"kif", 14, "2003 6 70 2 0",
         "test.kif:14: coverage of round 1 \"70\" is outside 0 to 1 (a fraction: 0.7 for 70 %)"},
        {"kif", 17, "202", "test.kif:17: end year 202 is before the start year 2000"},
        {"kif", 16, "10000", "test.kif:16: start year \"10000\" is outside 0 to 9999"},
        {"kif", 7, "2010 13", "test.kif:7: month of survey 1 \"13\" is outside 1 to 12"},
        {"kif", 7, "2010", "test.kif:7: month of survey 1 is missing, and 0 is outside 1 to 12"},
        {"kif", 11, "2005 1 2006 12 120",
         "test.kif:11: percentage of vector-control period 1 \"120\" is outside 0 to 100"},
        {"kif", 18, "10000001",
         "test.kif:18: initial population size \"10000001\" is outside 0 to 10000000"},
        {"kif", 5, "2147483647 0 0",
         "test.kif:5: number of surveys \"2147483647\" is outside 0 to 100000"},
        {"kif", 3, "3 0.5 0",
         "test.kif:3: the number of trials (first parameter) 0.5 of the smear-count "
         "distribution is below 1"},
        {"kif", 23, "2147483647",
         "test.kif:23: upper age of age class 1 \"2147483647\" is outside 1 to 2147483646"},
        {"kif", 23, "15 -1", "test.kif:23: weight of age class 1 \"-1\" is negative"},
        // Domains of the parameter file.
        {"params", 4, "0.5x", "params.txt:4: warm-up infection rate \"0.5x\" is not a number"},
        {"params", 4, "0x1p1",
         "params.txt:4: warm-up infection rate \"0x1p1\" is a hexadecimal number; a real field "
         "takes a decimal one"},
        {"params", 11, "1.5", "params.txt:11: establishment ratio \"1.5\" is outside 0 to 1"},
        {"params", 17, "1.2", "params.txt:17: mf survival \"1.2\" is outside 0 to 1"},
        {"params", 32, "-0.001", "params.txt:32: transmission factor \"-0.001\" is negative"},
        {"params", 6, "-0.2 0.3",
         "params.txt:6: men's age exposure in the age-exposure table line 1 \"-0.2\" is "
         "negative"},
        {"params", 12, "0 0 30 3 8 0 0 0 0",
         "params.txt:12: the Weibull shape (param1) 0 of the worm lifespan distribution is "
         "below 0.01"},
        {"params", 12, "0 0 30 4 8 -3 0 0 0",
         "params.txt:12: the gamma shape (param1) -3 of the worm lifespan distribution is not "
         "above 0"},
        {"params", 28, "0 0 100 5 20 2 0 0 0",
         "params.txt:28: the maximum (param2) 0 of the hydrocele threshold distribution is not "
         "above 0"},
        {"params", 28, "0 0 100 5 0 2 100 0 0",
         "params.txt:28: the mean 0 of the hydrocele threshold distribution is not above its "
         "offset 0"},
        {"params", 29, "0 0 100 11 0.5 2 1 0.7 0.5",
         "params.txt:29: the probabilities of 0 and of the maximum (param3, param4) of the "
         "lymphoedema threshold distribution add up to 1.2, above 1"},
        {"params", 31, "8 -0.5 0 0 0",
         "params.txt:31: param1 -0.5 of the vector uptake function is negative: type 8 needs a "
         "value of 0 or more"},
        {"params", 12, "0 0 30 x 8 0 0 0 0",
         "params.txt:12: distribution type of the worm lifespan distribution \"x\" is not a "
         "whole number"},
        // Domains of the drug file.
        {"drugs", 1, "1001", "drugs.txt:1: number of drugs \"1001\" is outside 0 to 1000"},
        {"drugs", 4, "1.5 0",
         "drugs.txt:4: probability of the full kill of drug 1 \"1.5\" is outside 0 to 1"},
        {"drugs", 4, "0.7 0.5",
         "drugs.txt:4: the probability of the full kill and the probability of no kill of drug "
         "1 add up to 1.2, above 1"},
        {"drugs", 5, "0 0 1 0 1.5 0 0",
         "drugs.txt:5: the fixed value 1.5 of the kill distribution of drug 1 is outside 0 to "
         "1: a drug effect is a fraction"},
        // Warnings: the run goes on.
        {"kif", 5, "2 5 0",
         "test.kif:5: warning: cohort mode 5 is not one of 0, 1, 2, 3: any other value: from 4 "
         "on as 2, below 0 nobody is examined after the first survey"},
        {"kif", 12, "2 3",
         "test.kif:12: warning: compliance mode 3 is not one of 0, 1, 2: any other value counts "
         "as 2"},
        {"params", 14, "2",
         "params.txt:14: warning: mating switch 2 is not one of 0, 1: any other value counts as "
         "1"},
        {"drugs", 2, "-1",
         "drugs.txt:2: warning: drug-memory switch -1 is not one of 0, 1: any other value "
         "counts as 1"},
        {"kif", 11, "2005 1 2006 12",
         "test.kif:11: warning: the line ends before the percentage of vector-control period 1: "
         "taken as 0"},
        {"params", 12, "0 0 30 2 8 0 0",
         "params.txt:12: warning: the line ends before the param3 and param4 of the worm "
         "lifespan distribution: taken as 0"},
        {"kif", 8, "2025 3",
         "test.kif:8: warning: survey 2 (March 2025) falls after the end of the run (January "
         "2020): it is not held"},
        {"kif", 8, "2009 3",
         "test.kif:8: warning: survey 2 (March 2009) comes before survey 1: it is not held"},
        {"kif", 14, "1990 6 0.8 2 0",
         "test.kif:14: warning: round 1 (June 1990) falls before the start of the run (January "
         "2000): it is never held, nor any round after it"},
        {"kif", 15, "2003 6 0.7 3 1",
         "test.kif:15: warning: round 2 (June 2003) does not come after round 1: neither it nor "
         "any round after it is held"},
        {"kif", 11, "2005 1 2004 12 80",
         "test.kif:11: warning: vector-control period 1 (January 2005 to December 2004) ends "
         "before it starts: it is never in force"},
        {"params", 12, "0 10 30 2 8 0 0 0 0",
         "params.txt:12: warning: the mean 8 of the worm lifespan distribution lies outside its "
         "bounds 10 to 30: most draws are drawn again, and the mean is not kept"},
        {"params", 12, "5 0 4 2 8 0 0 0 0",
         "params.txt:12: warning: no draw of the worm lifespan distribution can fall within its "
         "bounds 0 to 4: a run that draws from it fails"},
        {"drugs", 5, "0 0 2 2 0.5 0 0",
         "drugs.txt:5: warning: the kill distribution of drug 1 can draw values outside 0 to 1 "
         "(bounds 0 to 2), which a drug effect, a fraction, cannot take"},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        // The expected message serves as the trace, as it already names the file, the line and the
        // field.
        SCOPED_TRACE(c.message);
        // Made anew for each case, so that a mistake does not stay in the lines for the next one.
        Files files;
        const std::string which = c.file;
        // No lines are added here, unlike in edited(), so a case must name a line that the fixture
        // has.
        set_line(which == "kif"      ? files.kif
                 : which == "params" ? files.params
                                     : files.drugs,
                 c.line, c.text);
        EXPECT_EQ(check_of(files), std::vector<std::string>{c.message});
    }
}

// A UTF-8 byte-order mark, which some editors put before the first line, is
// no part of that line: each file's is skipped, with a warning.
TEST(InputCheck, AByteOrderMarkBeforeTheFirstLineIsSkippedWithAWarning) {
    ScratchDir scratch;
    const Files files;
    // This call does two jobs. It shows that the lines are accepted without the mark, and it
    // leaves drugs.txt in the directory for the second read, which writes only the other two files
    // again.
    EXPECT_EQ(check_of(files), std::vector<std::string>{});
    // The three bytes that encode U+FEFF in UTF-8.
    const std::string mark = "\xEF\xBB\xBF";
    write_text("test.kif", mark + join_lines(files.kif));
    write_text("params.txt", mark + join_lines(files.params));
    InputCheck check(false, nullptr, nullptr);
    RunInput input;
    // Called directly, because check_of would write the files again without the mark and does not
    // hand back the input that was read.
    read_input(input, "test.kif", check);
    std::vector<std::string> texts;
    for (const InputMessage& m : check.messages()) texts.push_back(m.text);
    // The run-control file is opened first, so its warning leads. It names the parameter file,
    // whose warning follows.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "test.kif:1: warning: the file begins with a UTF-8 byte-order mark, which is "
                  "skipped",
                  "params.txt:1: warning: the file begins with a UTF-8 byte-order mark, which is "
                  "skipped"}));
    // A mark left in place would become part of the text on the first line and spoil the file name
    // read from it.
    EXPECT_EQ(input.run.parameter_file, "params.txt");
    EXPECT_EQ(input.params.transmission_factor, 0.001f);
}

// The same three mistakes are read twice: by a check that goes on, which lists them all, and by a
// plain read_input, which refuses the run at the first.
TEST(InputCheck, EveryMistakeIsListedAndARunStopsAtTheFirst) {
    ScratchDir scratch;
    Files files;
    set_line(files.kif, 4, "0");
    set_line(files.kif, 18, "5OO");
    set_line(files.params, 11, "1.5");
    const std::vector<std::string> expected = {
        "params.txt:11: establishment ratio \"1.5\" is outside 0 to 1",
        "test.kif:4: blood volume \"0\" is not above 0",
        "test.kif:18: initial population size \"5OO\" is not a whole number",
    };
    EXPECT_EQ(check_of(files), expected);
    RunInput model;
    // The files are still those that check_of wrote. The refusal has the text of the first
    // recorded message and a line end after it.
    EXPECT_EQ(refusal([&] { read_input(model, "test.kif"); }), expected[0] + "\n");
}

// A count tells how many lines of a kind follow. Once it cannot be read, the place of every later
// line is unknown, and going on would report mistakes that the user did not make. The other files
// do not depend on it and are still read.
TEST(InputCheck, AValueThatTheLinesToComeDependOnStopsItsFileOnly) {
    ScratchDir scratch;
    Files files;
    set_line(files.kif, 5, "x 0 0");          // the number of surveys
    set_line(files.params, 1, "2.5");         // the number of life-table classes
    // Five of the line's seven values. The two missing ones count as 0, which this distribution
    // accepts, so the result is a warning and the lines after it keep their places.
    set_line(files.drugs, 8, "0 0 1 1 0.5");  // a missing value only: goes on
    set_line(files.drugs, 14, "2");           // a warning in the second drug
    // One message for each broken count and no more from those two files, but two from the drug
    // file, which is read on. The message for test.kif comes last although its line was edited
    // first.
    EXPECT_EQ(check_of(files),
              (std::vector<std::string>{
                  "params.txt:1: number of life-table classes \"2.5\" is not a whole number",
                  "drugs.txt:8: warning: the line ends before the param1 and param2 of the "
                  "fecundity distribution of drug 1: taken as 0",
                  "drugs.txt:14: warning: male-kill switch of drug 2 2 is not one of 0, 1: any "
                  "other value counts as 1",
                  "test.kif:5: number of surveys \"x\" is not a whole number",
              }));
}

// The steps build on one another: files only in runs, then a second params.txt in the working
// directory, then no drug file at all, then a directory in its place. Their order must be kept.
TEST(InputCheck, NamedFilesAreLookedForNextToTheRunControlFileToo) {
    ScratchDir scratch;
    namespace fs = std::filesystem;
    fs::create_directory("runs");
    Files files;
    // The run-control file says "params.txt" and "drugs.txt" without a directory, and the working
    // directory has neither yet. The first read succeeds only if the names are also tried in runs.
    write_text("runs/params.txt", join_lines(files.params));
    write_text("runs/drugs.txt", join_lines(files.drugs));
    write_text("runs/test.kif", join_lines(files.kif));
    RunInput model;
    read_input(model, "runs/test.kif");
    EXPECT_EQ(model.params.transmission_factor, 0.001f);
    EXPECT_EQ(model.drugs.n_drugs, 3);

    // The working directory comes first.
    std::vector<std::string> params = parameter_lines();
    // A different transmission factor marks this copy: 0.5 after the read means that it was used,
    // and 0.001 that the one in runs was.
    set_line(params, 32, "0.5");
    write_text("params.txt", join_lines(params));
    read_input(model, "runs/test.kif");
    EXPECT_EQ(model.params.transmission_factor, 0.5f);

    // The working directory never had a drugs.txt, so both places are now empty. The message gives
    // both paths in the order in which they were tried.
    fs::remove("runs/drugs.txt");
    EXPECT_EQ(refusal([&] { read_input(model, "runs/test.kif"); }),
              "runs/test.kif:2: the drug file \"drugs.txt\" does not exist: looked for as "
              "\"drugs.txt\" and as \"runs/drugs.txt\"\n");
    // Something of that name now exists in the working directory, so the answer changes from "does
    // not exist" to what is wrong with it.
    fs::create_directory("drugs.txt");
    EXPECT_EQ(refusal([&] { read_input(model, "runs/test.kif"); }),
              "runs/test.kif:2: the drug file drugs.txt is a directory, not a file\n");
}

}  // namespace
}  // namespace kes
