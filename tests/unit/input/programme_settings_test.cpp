// The programme settings of the run-control file: named lines after the age
// classes, their values and defaults, and the message each mistake gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_check.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// kif_lines() with `settings` after its age classes (from data line 24 on).
struct Read {
    // Copied out of the model, which lives only inside read_with(), so that a test can look at the
    // settings after the reading is done.
    RunControl run;
    // The texts of mistakes and warnings alike, in the order the check holds them.
    std::vector<std::string> messages;
};

// Writes the three files under relative names, reads them through the run-control file and returns
// what was read together with what was said about it; the callers create a ScratchDir first. The
// reading is given an InputCheck, so a mistake becomes an entry in the messages. Without one the
// reading ends at the first mistake, as in ARunStopsAtTheFirstMistake.
Read read_with(const std::vector<std::string>& settings, const char* initial_size = "1000") {
    std::vector<std::string> kif = kif_lines();
    set_line(kif, 18, initial_size);
    kif.insert(kif.end(), settings.begin(), settings.end());
    write_text("test.kif", join_lines(kif));
    write_text("params.txt", join_lines(parameter_lines()));
    // The rounds of kif_lines() name drugs 2 and 3, so a table of fewer than three drugs would be
    // refused.
    write_text("drugs.txt", join_lines(drug_lines(3, 1)));
    Read r;
    InputCheck check(false, nullptr, nullptr);
    RunInput model;
    read_input(model, "test.kif", check);
    r.run = model.run;
    for (const InputMessage& m : check.messages()) r.messages.push_back(m.text);
    return r;
}

TEST(ProgrammeSettings, AFileThatEndsAtTheAgeClassesHasNone) {
    ScratchDir scratch;
    // Blank and comment lines must read like no tail at all: they bring no message and leave
    // `given` false.
    for (const std::vector<std::string>& tail :
         {std::vector<std::string>{}, std::vector<std::string>{"", "  \t", "/ a comment"}}) {
        const Read r = read_with(tail);
        EXPECT_EQ(r.messages, std::vector<std::string>{});
        const ProgrammeSettings& s = r.run.programme;
        EXPECT_FALSE(s.given);
        EXPECT_FALSE(s.writes_antigen() || s.writes_tas() || s.writes_rounds());
        EXPECT_FALSE(s.eligibility_on);
    }
}

// The settings' names and forms are those of the field table's lines: each
// name is known to the reader, and a line that lacks its values is told the
// form the reference page gives.
TEST(ProgrammeSettings, NamesAndFormsAreThoseOfTheFieldTable) {
    ScratchDir scratch;
    int settings = 0, told = 0;
    std::string last;
    for (const FieldEntry& e : field_table()) {
        // An entry whose setting has the same name as the one before is skipped, so that a setting
        // with several entries is read and counted once. This relies on the entries of a setting
        // standing next to each other in the table.
        if (e.place != FieldPlace::programme || setting_name(e.field) == last) continue;
        last = std::string(setting_name(e.field));
        ++settings;
        SCOPED_TRACE(last);
        const Read r = read_with({last});
        for (const std::string& m : r.messages) {
            EXPECT_EQ(m.find("unknown setting"), std::string::npos) << m;
            const std::size_t needs = m.find(last + " needs ");
            // The search for the colon starts at the text just found, because the head of the
            // message, "test.kif:24: ", has a colon and a blank of its own. A message without a
            // usage part is passed over.
            if (needs == std::string::npos || m.find(": ", needs) == std::string::npos) continue;
            // The usage includes the setting's name and closes the message: for treat_ages the end
            // is ": treat_ages MIN [MAX]".
            EXPECT_TRUE(m.ends_with(": " + std::string(setting_usage(e.field)))) << m;
            ++told;
        }
    }
    // Without these two counts the test would also pass if the table gave no programme entries or
    // no message had the expected form, since nothing in the loops would then be compared.
    EXPECT_GT(settings, 10);
    EXPECT_GT(told, 10);
}

TEST(ProgrammeSettings, ValuesAndDefaults) {
    struct Case {
        std::vector<std::string> lines;
        std::function<void(const ProgrammeSettings&)> expect;
    };
    const std::vector<Case> cases = {
        {{"treat_ages 5"},
         [](const ProgrammeSettings& s) {
             EXPECT_TRUE(s.eligibility_on);
             // A highest age that is left out becomes kNoAgeLimit, and treat_ages fills one entry
             // for each of the two rounds of the file.
             EXPECT_EQ(s.round_ages, (std::vector<AgeRange>{{5, kNoAgeLimit}, {5, kNoAgeLimit}}));
             EXPECT_FALSE(s.writes_antigen() || s.writes_tas());
             EXPECT_TRUE(s.writes_rounds());
         }},
        // One round of its own, the other as treat_ages; a note after the values.
        {{"treat_ages 2 90  the others", "/ round 2", "round_ages 2 5"},
         [](const ProgrammeSettings& s) {
             // The first number of round_ages is the round, counted from 1. So "2 5" gives the
             // second entry the ages from 5 up; it does not mean ages 2 to 5.
             EXPECT_EQ(s.round_ages, (std::vector<AgeRange>{{2, 90}, {5, kNoAgeLimit}}));
         }},
        // Ages 0 and up leave everybody eligible: no age limit at all.
        {{"treat_ages 0"}, [](const ProgrammeSettings& s) { EXPECT_FALSE(s.eligibility_on); }},
        {{"antigen_test 0.9 0.97", "antigen_at_surveys 1", "antigen_survey 2008 7",
          "antigen_survey 2012 1", "antigen_ages 2 20"},
         [](const ProgrammeSettings& s) {
             // The f matters: EXPECT_EQ asks for exact equality, and 0.9 as a double is not the
             // value that a float holds for it.
             EXPECT_EQ(s.antigen_sensitivity, 0.9f);
             EXPECT_EQ(s.antigen_specificity, 0.97f);
             EXPECT_EQ(s.antigen_at_surveys, 1);
             // Months since January 2000.
             EXPECT_EQ(s.antigen_month, (std::vector<int>{102, 144}));
             EXPECT_EQ(s.antigen_ages, (AgeRange{2, 20}));
             EXPECT_TRUE(s.writes_antigen());
             EXPECT_FALSE(s.writes_tas() || s.writes_rounds());
         }},
        {{"tas 2010 9", "tas_ages 6 8", "tas_sample 1692", "tas_cutoff 20"},
         [](const ProgrammeSettings& s) {
             // September 2010 is 10 x 12 + 8 = 128, with January 2000 as month 0.
             EXPECT_EQ(s.tas_month, (std::vector<int>{128}));
             EXPECT_EQ(s.tas_ages, (AgeRange{6, 8}));
             EXPECT_EQ(s.tas_sample, 1692);
             // The setting that is given picks the rule: tas_cutoff gives cutoff, tas_threshold
             // gives share, and tas_design gives designed, which is also the rule of a stop_mda
             // without any of them.
             EXPECT_EQ(s.tas_rule, TasRule::cutoff);
             EXPECT_EQ(s.tas_cutoff, 20);
             EXPECT_TRUE(s.writes_tas());
             EXPECT_FALSE(s.writes_rounds());
         }},
        {{"tas 2010 9", "tas_sample 1692", "tas_design 0.01 2"},
         [](const ProgrammeSettings& s) {
             EXPECT_EQ(s.tas_rule, TasRule::designed);
             // Shares are kept as whole parts per million, so 0.01 becomes 10000 and can be
             // compared exactly.
             EXPECT_EQ(s.tas_threshold_ppm, 10000);
             EXPECT_EQ(s.tas_design_effect, 2.0f);
         }},
        // The stopping rule with its defaults: the WHO's five rounds above 65 %,
        // a pre-TAS by mf below 1 %, a TAS of 6-7-year-olds as WHO designs it
        // for a threshold of 2 %, of every child, at random.
        {{"stop_mda"},
         [](const ProgrammeSettings& s) {
             EXPECT_EQ(s.stop_on, 1);
             EXPECT_EQ(s.stop_rounds, 5);
             EXPECT_EQ(s.stop_coverage_ppm, 650000);
             EXPECT_EQ(s.stop_retry_rounds, 2);
             EXPECT_EQ(s.pretas_test, PreTasTest::mf);
             EXPECT_EQ(s.pretas_threshold_ppm, 10000);
             EXPECT_EQ(s.tas_ages, (AgeRange{6, 7}));
             EXPECT_EQ(s.tas_sample, 0);
             EXPECT_EQ(s.tas_rule, TasRule::designed);
             EXPECT_EQ(s.tas_threshold_ppm, 20000);
             EXPECT_EQ(s.tas_design_effect, 1.0f);
             EXPECT_EQ(s.tas_delay, 0);
             // 0 is what remains when tas_followup is not given. The setting itself refuses 0, its
             // range being 1 to 1200, so the two cannot be confused.
             EXPECT_EQ(s.tas2_after, 0);
             // stop_mda turns both on by itself, although the file has neither a tas nor a
             // treat_ages line.
             EXPECT_TRUE(s.writes_tas() && s.writes_rounds());
             EXPECT_FALSE(s.writes_antigen());
         }},
        {{"stop_mda 6 0.8 3", "antigen_at_surveys 1", "pretas antigen", "tas_threshold 0.01",
          "tas_delay 6", "tas_followup 24 30"},
         [](const ProgrammeSettings& s) {
             EXPECT_EQ(s.stop_rounds, 6);
             EXPECT_EQ(s.stop_coverage_ppm, 800000);
             EXPECT_EQ(s.stop_retry_rounds, 3);
             // The case holds antigen_at_surveys 1 because a pre-TAS by antigen is refused without
             // it. The default threshold goes with the test: 20000 for antigen, 10000 for mf.
             EXPECT_EQ(s.pretas_test, PreTasTest::antigen);
             EXPECT_EQ(s.pretas_threshold_ppm, 20000);  // antigen's default
             EXPECT_EQ(s.tas_rule, TasRule::share);
             EXPECT_EQ(s.tas_threshold_ppm, 10000);
             EXPECT_EQ(s.tas_delay, 6);
             EXPECT_EQ(s.tas2_after, 24);
             EXPECT_EQ(s.tas3_after, 30);
         }},
        {{"stop_mda", "pretas mf 0.005"},
         [](const ProgrammeSettings& s) { EXPECT_EQ(s.pretas_threshold_ppm, 5000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        ScratchDir scratch;
        const Read r = read_with(c.lines);
        // The file has two rounds, fewer than the stopping rules wait for: that
        // warning (WarningsOfWhatHasNoEffect), those of TAS designs that its
        // 67 children cannot carry (TasDesignWarnings), and no other.
        std::vector<std::string> messages;
        // One warning dropped here comes from tas_sample 1692, which asks for more than the 67
        // children there are. Whatever is left in `messages` fails the case.
        for (const std::string& m : r.messages)
            if (m.find("warning: stop_mda never stops MDA: it waits for") == std::string::npos &&
                m.find(" children ") == std::string::npos)
                messages.push_back(m);
        EXPECT_EQ(messages, std::vector<std::string>{});
        // `given` says that a setting was read, not that it changes anything: it is true for
        // "treat_ages 0" as well, which sets no age limit.
        EXPECT_TRUE(r.run.programme.given);
        c.expect(r.run.programme);
    }
}

TEST(ProgrammeSettings, EachMistakeIsNamedWhereItIs) {
    struct Case {
        std::vector<std::string> lines;  // from data line 24 on
        std::string message;             // the first message
    };
    const std::vector<Case> cases = {
        {{"treat_age 5"},
         "test.kif:24: unknown setting \"treat_age\" (the settings are treat_ages, round_ages, "
         "antigen_test, antigen_at_surveys, antigen_survey, antigen_ages, tas, tas_ages, "
         "tas_sample, tas_cutoff, tas_threshold, tas_design, stop_mda, pretas, tas_delay, "
         "tas_followup, pretas_ages, pretas_sample and restart_mda); a note after the age classes "
         "must begin with / or ."},
        {{"50 30"},
         "test.kif:24: a line of numbers after the age classes, where only named settings may "
         "follow (more lines than the number of age classes?); a note there must begin with / "
         "or ."},
        {{"treat_ages 5", "treat_ages 2"},
         "test.kif:25: treat_ages is given twice (first on line 24)"},
        {{"treat_ages"}, "test.kif:24: treat_ages needs a value: treat_ages MIN [MAX]"},
        {{"treat_ages five"},
         "test.kif:24: lowest age treated of treat_ages \"five\" is not a whole number"},
        {{"treat_ages 10 5"}, "test.kif:24: treat_ages: the highest age 5 is below the lowest 10"},
        {{"treat_ages 2147483647"},
         "test.kif:24: lowest age treated of treat_ages \"2147483647\" is outside 0 "
         "to 2147483646"},
        {{"round_ages 3 5"},
         "test.kif:24: round_ages: round 3 outside 1..2, the rounds of this "
         "file"},
        {{"round_ages 1 5", "round_ages 1 6"},
         "test.kif:25: round_ages: round 1 was given its ages on line 24 already"},
        {{"antigen_test 0.9"},
         "test.kif:24: antigen_test needs 2 values: antigen_test "
         "SENSITIVITY SPECIFICITY"},
        {{"antigen_test 90 99", "antigen_at_surveys 1"},
         "test.kif:24: sensitivity of antigen_test \"90\" is outside 0 to 1"},
        {{"tas 2010 9", "tas 2010 9"},
         "test.kif:25: the TAS of September 2010 does not come after the one before it (line 24)"},
        {{"antigen_survey 2010 13"},
         "test.kif:24: month of antigen_survey \"13\" is outside 1 to 12"},
        {{"stop_mda", "tas_cutoff 20", "tas_threshold 0.02"},
         "test.kif:26: tas_cutoff and tas_threshold are both given: a TAS passes by one of them; "
         "give either"},
        {{"stop_mda", "tas_design 0.02", "tas_cutoff 20"},
         "test.kif:26: tas_cutoff and tas_design are both given: a TAS passes by one of them; "
         "give either"},
        {{"stop_mda", "tas_design 0.02 0.5"},
         "test.kif:25: design effect of tas_design \"0.5\" is outside 1 to 100"},
        {{"stop_mda", "pretas antigen"},
         "test.kif:25: a pre-TAS by antigen needs antigen tests at the surveys: add the line "
         "antigen_at_surveys 1"},
        {{"stop_mda", "pretas smear"},
         "test.kif:25: the pre-TAS test \"smear\" is neither mf nor antigen"},
        {{"stop_mda 5 65"},
         "test.kif:24: coverage of an effective round of stop_mda \"65\" is outside 0 to 1 (a "
         "fraction: 0.65 for 65 %)"},
        {{"stop_mda", "tas_followup 0"},
         "test.kif:25: months to TAS 2 of tas_followup \"0\" is outside 1 to 1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir scratch;
        const Read r = read_with(c.lines);
        // ASSERT ends the test here, since front() of an empty list is undefined. Messages after
        // the first are not compared.
        ASSERT_FALSE(r.messages.empty());
        EXPECT_EQ(r.messages.front(), c.message);
    }
}

TEST(ProgrammeSettings, WarningsOfWhatHasNoEffect) {
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // The lines of a case are picked so that a single warning comes out. The cases with coverage 1
    // and with a pre-TAS threshold of 0 use "stop_mda 2", which waits for no more than the two
    // rounds of the file, so the warning of too few rounds stays away.
    const std::vector<Case> cases = {
        {{"tas_sample 100"},
         "test.kif:24: warning: tas_sample has no effect: no TAS is held (no tas line and no "
         "stop_mda)"},
        {{"tas_delay 6"},
         "test.kif:24: warning: tas_delay has no effect: it belongs to the stopping rule, and "
         "there is no stop_mda"},
        {{"antigen_ages 1 10"},
         "test.kif:24: warning: antigen_ages has no effect: there are no antigen surveys (no "
         "antigen_at_surveys 1, no antigen_survey)"},
        {{"antigen_test 0.9 0.99"},
         "test.kif:24: warning: antigen_test has no effect: nothing tests for antigen (no "
         "antigen survey and no TAS)"},
        {{"tas 2025 7"},
         "test.kif:24: warning: the TAS of July 2025 falls outside the run (January 2000 to "
         "January 2020): it is not held"},
        // A stopping rule that can never stop MDA (the file has two rounds).
        {{"stop_mda 3"},
         "test.kif:24: warning: stop_mda never stops MDA: it waits for 3 effective rounds, and "
         "the file has 2 rounds"},
        {{"stop_mda 2 1"},
         "test.kif:24: warning: stop_mda never stops MDA: no round treats more than the whole "
         "population, so none is effective at a coverage of 1"},
        {{"stop_mda 2", "pretas mf 0"},
         "test.kif:25: warning: stop_mda never stops MDA: no share positive is below a pre-TAS "
         "threshold of 0"},
        {{"tas 2010 7", "tas_threshold 0"},
         "test.kif:25: warning: tas_threshold: no TAS passes: no share positive is below a "
         "threshold of 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir scratch;
        const Read r = read_with(c.lines);
        // The whole list is compared, so a case fails on an extra message as well as on a missing
        // one.
        EXPECT_EQ(r.messages, std::vector<std::string>{c.message});
    }

    // A stopping rule without rounds.
    ScratchDir scratch;
    std::vector<std::string> kif = kif_lines();
    kif.erase(kif.begin() + 12, kif.begin() + 15);  // the schedule and the two rounds
    kif[11] = "0 1";
    kif.push_back("stop_mda");
    write_text("test.kif", join_lines(kif));
    write_text("params.txt", join_lines(parameter_lines()));
    write_text("drugs.txt", join_lines(drug_lines(3, 1)));
    InputCheck check(false, nullptr, nullptr);
    RunInput model;
    read_input(model, "test.kif", check);
    ASSERT_EQ(check.messages().size(), 1u);
    EXPECT_EQ(check.messages()[0].text,
              "test.kif:21: warning: stop_mda has no effect: the file has no treatment rounds");
}

// The TAS that WHO designs passes a unit at the threshold with a chance of at
// most 5 % and one at half of it with at least 75 %; judged with the
// children of the initial population (67 aged 6-7 of 1,000 persons, 6,667 of
// 100,000), each
// shortfall is warned of.
TEST(ProgrammeSettings, TasDesignWarnings) {
    struct Case {
        const char* initial_size;
        std::vector<std::string> lines;
        std::vector<std::string> messages;
    };
    // A prevalence becomes a whole number of positive children, rounded up: 2 % of 67 is 1.34, so
    // 2; 2 % of 6,667 is 133.34, so 134; 1 % of 20 is 0.2, so 1. That is why a census of 67 with
    // cut-off 1 never passes at 2 % (2 positives) and always passes at 1 % (1 positive).
    const std::vector<Case> cases = {
        // The default: a census of 67 passes with 1 positive, and for certain at 1 %.
        {"1000", {"tas 2010 9"}, {}},
        {"100000", {"tas 2010 9", "tas_sample 1692", "tas_design 0.02 2"}, {}},
        // WHO's design of a large unit, in a village.
        {"1000",
         {"tas 2010 9", "tas_sample 1692", "tas_cutoff 20"},
         {"test.kif:25: warning: tas_sample 1692 is more than the children there are: the about "
          "67 children aged 6 to 7 of the initial population; a TAS then tests every child",
          "test.kif:26: warning: tas_cutoff 20 passes a TAS of every one of the about 67 "
          "children aged 6 to 7 of the initial population at 2 % antigen prevalence with a "
          "chance of 100.0 %, where WHO's design allows 5 % (its cut-off here: 1)"}},
        // 40 of 67: P(no positive | 2 of 67) = 27 x 26 / (67 x 66) = 15.9 %.
        {"1000",
         {"tas 2010 9", "tas_sample 40"},
         {"test.kif:25: warning: no TAS can pass: testing 40 of the about 67 children aged 6 "
          "to 7 of the initial population, no cut-off keeps the chance of passing a unit at 2 "
          "% antigen prevalence at or below 5 % (WHO's design); test more children"}},
        // Below 2 % of 300 is at most 5 positives: with 134 of 6,667 positive,
        // P(X <= 5) = 43.5 % (hypergeometric); the design's cut-off is 1
        // (P(X <= 2) = 5.5 %).
        {"100000",
         {"tas 2010 9", "tas_sample 300", "tas_threshold 0.02"},
         {"test.kif:26: warning: tas_threshold 0.02 (at most 5 positives) passes a TAS of 300 of "
          "the about 6667 children aged 6 to 7 of the initial population at 2 % antigen "
          "prevalence with a chance of 43.5 %, where WHO's design allows 5 % (its cut-off "
          "here: 1)"}},
        // A design for Aedes (1 %) with too small a sample: cut-off 6, and a
        // unit at 0.5 % passes with 45.7 % only.
        {"100000",
         {"tas 2010 9", "tas_sample 1552", "tas_design 0.01 2"},
         {"test.kif:26: warning: a TAS that passes with at most 6 positives, testing 1552 of the "
          "about 6667 children aged 6 to 7 of the initial population by clusters (design "
          "effect 2), passes a unit at 0.5 % antigen prevalence (half the threshold) with a "
          "chance of 45.7 % only, below WHO's 75 %: too few children to pass a clean unit"}},
        {"1000",
         {"tas 2010 9", "tas_design 0.02 2"},
         {"test.kif:25: warning: tas_design: the design effect has no effect: it belongs to a "
          "sample of clusters, and without tas_sample every child is tested"}},
        // 20 children: 1 positive is 2 % already, and 1 % too.
        {"300",
         {"tas 2010 9"},
         {"test.kif:24: warning: a TAS that passes with at most 0 positives, testing every one "
          "of the about 20 children aged 6 to 7 of the initial population, passes a unit at 1 "
          "% antigen prevalence (half the threshold) with a chance of 0.0 % only, below WHO's "
          "75 %: too few children to pass a clean unit"}},
    };
    for (const Case& c : cases) {
        // Traced by its last line, because the cases all begin with the same tas line.
        SCOPED_TRACE(c.lines.back());
        ScratchDir scratch;
        EXPECT_EQ(read_with(c.lines, c.initial_size).messages, c.messages);
    }
}

TEST(ProgrammeSettings, ARunStopsAtTheFirstMistake) {
    ScratchDir scratch;
    std::vector<std::string> kif = kif_lines();
    kif.push_back("stop_mda");
    kif.push_back("pretas nothing");
    write_text("test.kif", join_lines(kif));
    write_text("params.txt", join_lines(parameter_lines()));
    write_text("drugs.txt", join_lines(drug_lines(3, 1)));
    RunInput model;
    // No InputCheck is passed, so the reading ends at the mistake and refusal() returns its text.
    // That text closes with a line break, which the texts held by an InputCheck do not have.
    EXPECT_EQ(refusal([&] { read_input(model, "test.kif"); }),
              "test.kif:25: the pre-TAS test \"nothing\" is neither mf nor antigen\n");
}

}  // namespace
}  // namespace kes
