/*
 * Tests read_drug_file, which turns the text of a drug file into a DrugTable. It is called in two
 * ways: with the file and table alone, where the refusal helper captures the message about a bad
 * file, and with an InputCheck, which gathers messages while the table can still be looked at.
 * Tests built on drug_lines change, add or drop a few lines, write drugs.txt and compare values or
 * the full wording of the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_check.h"
#include "input/input_files.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

DrugTable read_drugs(const std::string& path) {
    InputFile file(path);
    DrugTable table;
    read_drug_file(file, table);
    return table;
}

// Overwrites drugs.txt under a relative name, so the tests that call this create a ScratchDir
// first.
std::string refusal_of(const std::vector<std::string>& lines) {
    write_text("drugs.txt", join_lines(lines));
    return refusal([] { read_drugs("drugs.txt"); });
}

TEST(DrugFile, ReadsTheCommentedFixture) {
    const DrugTable t = read_drugs(fixture_path("drugs.txt"));
    EXPECT_EQ(t.n_drugs, 3);
    EXPECT_EQ(t.keep_drug_memory, 1);
    ASSERT_EQ(t.drugs.size(), 3u);
    EXPECT_EQ(t.drug_slot, (std::vector<int>{0, 0, 0}));

    // The fields are floats, so the expected values carry an f: 0.1 has no exact binary form, and
    // a comparison with the double 0.1 would fail.
    const DrugProfile& d1 = t.drugs[0];
    EXPECT_EQ(d1.name, "DEC 6 mg/kg");
    EXPECT_EQ(d1.kill_p_full, 0.1f);
    EXPECT_EQ(d1.kill_p_none, 0.2f);
    EXPECT_EQ(d1.kill_dist.type, 5);
    EXPECT_EQ(d1.kill_dist.mean, 0.5f);
    EXPECT_EQ(d1.kill_dist.param1, 2.0f);
    EXPECT_EQ(d1.kill_dist.param2, 1.0f);
    EXPECT_EQ(d1.kill_males, 1);
    EXPECT_EQ(d1.fecundity_p_none, 0.5f);
    EXPECT_EQ(d1.fecundity_dist.type, 1);
    EXPECT_EQ(d1.fecundity_dist.mean, 0.3f);
    EXPECT_EQ(d1.mf_kill_p_full, 0.9f);
    EXPECT_EQ(d1.mf_kill_dist.mean, 0.95f);

    // A name may begin with a space; a type-11 short form has no point masses.
    const DrugProfile& d2 = t.drugs[1];
    EXPECT_EQ(d2.name, " ivermectin, one dose");
    EXPECT_EQ(d2.kill_p_none, 1.0f);
    EXPECT_EQ(d2.kill_dist.type, 11);
    EXPECT_EQ(d2.kill_dist.param3, 0.0f);
    EXPECT_EQ(d2.kill_dist.param4, 0.0f);
    EXPECT_EQ(d2.kill_males, 0);
    EXPECT_EQ(d2.fecundity_p_full, 1.0f);
    EXPECT_EQ(d2.mf_kill_p_full, 0.0f);  // a blank line
    EXPECT_EQ(d2.mf_kill_p_none, 0.0f);

    // The name line after a long comment line.
    const DrugProfile& d3 = t.drugs[2];
    EXPECT_EQ(d3.name, "albendazole + DEC");
    EXPECT_EQ(d3.kill_dist.offset, 0.1f);
    EXPECT_EQ(d3.kill_dist.type, 2);
    EXPECT_EQ(d3.fecundity_dist.param1, 0.1f);
    EXPECT_EQ(d3.mf_kill_p_none, 0.3f);
    EXPECT_EQ(d3.mf_kill_dist.lower, 0.2f);
    EXPECT_EQ(d3.mf_kill_dist.upper, 0.9f);
    EXPECT_EQ(d3.mf_kill_dist.type, 3);
    EXPECT_EQ(d3.mf_kill_dist.param1, 2.0f);
}

TEST(DrugFile, TwoDrugsAreEighteenDataLines) {
    ScratchDir scratch;
    std::vector<std::string> lines = drug_lines(2, 0);
    // Two lines for the number of drugs and the memory switch, then eight for each drug: 2 + 2 * 8
    // = 18.
    ASSERT_EQ(lines.size(), 18u);
    write_text("drugs.txt", join_lines(lines));
    const DrugTable t = read_drugs("drugs.txt");
    EXPECT_EQ(t.n_drugs, 2);
    EXPECT_EQ(t.drugs[1].name, "drug 2");
    EXPECT_EQ(t.drugs[1].mf_kill_dist.mean, 0.5f);
    EXPECT_EQ(t.drug_slot, (std::vector<int>{0, 0}));

    lines.pop_back();
    EXPECT_EQ(refusal_of(lines),
              "drugs.txt:18: end of file where the mf-kill distribution of drug 2 was expected\n");
}

TEST(DrugFile, ANameThatLooksLikeACommentIsSkipped) {
    ScratchDir scratch;
    std::vector<std::string> lines = drug_lines(1, 0);
    lines.insert(lines.begin() + 2, "/DEC");
    write_text("drugs.txt", join_lines(lines));
    const DrugTable t = read_drugs("drugs.txt");
    EXPECT_EQ(t.drugs[0].name, "drug 1");
    EXPECT_EQ(t.drugs[0].mf_kill_dist.mean, 0.5f);
}

TEST(DrugFile, NoDrugsAtAll) {
    ScratchDir scratch;
    write_text("drugs.txt", "0\n1\n");
    const DrugTable t = read_drugs("drugs.txt");
    EXPECT_EQ(t.n_drugs, 0);
    EXPECT_TRUE(t.drugs.empty());
    EXPECT_TRUE(t.drug_slot.empty());
}

// The lines after the drugs: months without mf per drug; a file without
// them has none, and any other line there is warned of and ignored.
TEST(DrugFile, MonthsWithoutMfAfterTheDrugs) {
    ScratchDir scratch;
    struct Case {
        std::vector<std::string> after;
        std::vector<int> months;  // of drugs 1 and 2
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {{}, {0, 0}, {}},
        {{"sterile_months 2 9", "", "sterile_months 1 18  moxidectin"}, {18, 9}, {}},
        {{"a note"},
         {0, 0},
         {"drugs.txt:19: warning: a line after the drugs that is not sterile_months DRUG "
          "MONTHS: ignored"}},
        {{"sterile_months 3 9"},
         {0, 0},
         {"drugs.txt:19: sterile_months: drug 3 outside 1..2, the drugs of this file"}},
        {{"sterile_months 1 9", "sterile_months 1 6"},
         {9, 0},
         {"drugs.txt:20: sterile_months: drug 1 was given its months on line 19 already"}},
        {{"sterile_months 1"},
         {0, 0},
         {"drugs.txt:19: sterile_months needs 2 values: "
          "sterile_months DRUG MONTHS"}},
        {{"sterile_months 1 -9"},
         {0, 0},
         {"drugs.txt:19: months without mf of sterile_months \"-9\" is negative"}},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, hence the fixed word for the first case.
        SCOPED_TRACE(c.after.empty() ? "none" : c.after.front());
        std::vector<std::string> lines = drug_lines(2, 0);
        lines.insert(lines.end(), c.after.begin(), c.after.end());
        write_text("drugs.txt", join_lines(lines));
        InputFile file("drugs.txt");
        InputCheck check(false, nullptr, nullptr);
        DrugTable t;
        // Returns even after a bad line, because the message goes to check, so messages and table
        // can both be compared.
        read_drug_file(file, check, t);
        std::vector<std::string> messages;
        for (const InputMessage& m : check.messages()) messages.push_back(m.text);
        EXPECT_EQ(messages, c.messages);
        ASSERT_EQ(t.drugs.size(), 2u);
        EXPECT_EQ((std::vector<int>{t.drugs[0].sterile_months, t.drugs[1].sterile_months}),
                  c.months);
    }
}

TEST(DrugFile, Refusals) {
    ScratchDir scratch;
    struct Case {
        int line;
        const char* text;
        // Ends with a newline, unlike the text of a message taken from an InputCheck.
        std::string message;
    };
    const std::vector<Case> cases = {
        {1, "-1", "drugs.txt:1: number of drugs \"-1\" is negative\n"},
        {5, "0 0 1 10 0.5 0 0",
         "drugs.txt:5: continuous distribution 10 (a table) cannot be given here: no table block "
         "can follow this line\n"},
        {16, "0 0 1 9 0.5 0 0", "drugs.txt:16: continuous distribution 9 not (yet) available\n"},
        {18, "0 1 0 6 0.5 0.1 0",
         "drugs.txt:18: lower bound 1 above upper bound 0: no draw can meet them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Built anew for each case, so that only the line replaced below is wrong.
        std::vector<std::string> lines = drug_lines(2, 1);
        set_line(lines, c.line, c.text);
        EXPECT_EQ(refusal_of(lines), c.message);
    }
    EXPECT_EQ(refusal_of({"2"}),
              "drugs.txt:2: end of file where the drug-memory switch was expected\n");
}

}  // namespace
}  // namespace kes
