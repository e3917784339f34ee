/*
 * Checks how a crude output file becomes a long CSV table with one measure per row. Two of the
 * tests go through real files in a scratch directory: one compares the rows of a small survey, the
 * other feeds damaged bytes and looks at the error and at what stays on disk. The other three call
 * the helpers for row keys, number text and quoting directly. Row positions throughout follow one
 * nesting: sex outermost, then age cell with all ages last, then measure.
 */
#include "tables/run_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/fatal.h"
#include "tables/long_rows.h"
#include "unit/tables/kof_fixture.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::ScratchDir;

// Counts regular files directly in the directory, whatever their names, so a leftover temporary is
// noticed without knowing what it is called.
std::size_t files_in(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST(RunTable, HoldsEveryMeasureOfEveryCellInTheDocumentedOrderAndForms) {
    ScratchDir dir;
    CrudeHeader h = test::small_header();
    // The survey date is a count of months, year * 12 + month, so this one is printed as 2000.50.
    // The men's rows below show the other arguments as 3 examined, 1 mf-positive and 2 with worms.
    SurveyRecord r = test::small_record(2000 * 12 + 6, 3, 1, 2);
    SexBlock& men = r.sex[0];
    men.hydrocele[0] = 1;
    men.hydrocele_and_mf[0] = 1;
    men.worm_mean[0] = 0.1f;
    men.mf_arithmetic_mean[0] = 2.5f;
    men.mf_geometric_mean[0] = 1.8f;
    men.foi_worms[0] = 0.25f;
    men.foi_larvae[0] = 12.75f;
    test::complete_small_record(r);  // nobody of the women examined: their prevalences empty
    test::write_kof(dir / "mda.kof", h, {r});

    write_run_table(dir.file("mda.kof"), dir.file("mda.csv"), scenario_of(dir.file("mda")));
    const std::vector<std::string> lines = lines_of(dir.read("mda.csv"));
    // The header, the 22 measures of the men's one age class, and the first row of the men's
    // all-ages cell, whose age_end is empty. The two sums use different counts: worm_sum is the
    // mean times the 3 examined, while mf_count_sum stays 2.5 because it is the mean times the 1
    // positive, not 7.5.
    const std::vector<std::string> men_class0 = {
        "scenario,year,sex,age_start,age_end,measure,value",
        "mda,2000.50,male,0,10,examined,3",
        "mda,2000.50,male,0,10,mf_positive,1",
        "mda,2000.50,male,0,10,with_worms,2",
        "mda,2000.50,male,0,10,hydrocele,1",
        "mda,2000.50,male,0,10,lymphoedema,0",
        "mda,2000.50,male,0,10,hydrocele_and_mf,1",
        "mda,2000.50,male,0,10,lymphoedema_and_mf,0",
        "mda,2000.50,male,0,10,mf_count_0_to_0,2",
        "mda,2000.50,male,0,10,mf_count_1_plus,1",
        "mda,2000.50,male,0,10,worm_mean,0.1",
        "mda,2000.50,male,0,10,mf_count_mean,2.5",
        "mda,2000.50,male,0,10,mf_count_geomean,1.8",
        "mda,2000.50,male,0,10,foi_worms,0.25",
        "mda,2000.50,male,0,10,foi_larvae,12.75",
        // the float 0.1f times 3, in double: the sum the mean came from
        "mda,2000.50,male,0,10,worm_sum,0.30000000447034836",
        "mda,2000.50,male,0,10,mf_count_sum,2.5",
        "mda,2000.50,male,0,10,mf_prevalence,0.3333333333333333",
        "mda,2000.50,male,0,10,worm_prevalence,0.6666666666666666",
        "mda,2000.50,male,0,10,hydrocele_prevalence,0.3333333333333333",
        "mda,2000.50,male,0,10,lymphoedema_prevalence,0",
        "mda,2000.50,male,0,10,hydrocele_mf_prevalence,0.3333333333333333",
        "mda,2000.50,male,0,10,lymphoedema_mf_prevalence,0",
        "mda,2000.50,male,0,,examined,3",
    };
    // 133 lines with the header. This must be an ASSERT, since the checks below index into the
    // vector and would read past the end of a shorter one.
    ASSERT_EQ(lines.size(), 1u + 3 * 2 * 22);  // sexes x (class, all ages) x measures
    for (std::size_t i = 0; i < men_class0.size(); ++i) EXPECT_EQ(lines[i], men_class0[i]);
    // Women: class, then all ages; nobody examined, so the prevalences are empty.
    EXPECT_EQ(lines[1 + 2 * 22], "mda,2000.50,female,0,10,examined,0");
    // Offset 16 is the first prevalence: 7 counts, 2 mf classes, 5 means and forces of infection,
    // and 2 sums come before it.
    EXPECT_EQ(lines[1 + 2 * 22 + 16], "mda,2000.50,female,0,10,mf_prevalence,");
    EXPECT_EQ(lines[1 + 3 * 22 + 21], "mda,2000.50,female,0,,lymphoedema_mf_prevalence,");
    // Here the 3 men make the denominator nonzero, so no cases gives 0 and not an empty field.
    EXPECT_EQ(lines.back(), "mda,2000.50,both,0,,lymphoedema_mf_prevalence,0");
}

TEST(RunTable, NamesTheMfCountClassesFromTheHeaderAndTheAgesFromTheBounds) {
    CrudeHeader h;
    h.n_age_classes = 3;
    h.age_class_bound = {5, 15, 100};
    h.std_weight = {1, 1, 1};
    h.n_mf_classes = 3;
    // Each entry is the lowest count of its class and the sentinel closes the list, so a class
    // ends one below the next entry: 1 and 5 give 1_to_4, and the last class before the sentinel
    // is open.
    h.mf_class_bound = {0, 1, 5, kClassSentinel};
    const LongLayout layout(h);
    const std::vector<std::string>& names = layout.measure_names();
    // The small header above has 2 mf classes and 22 measures; a third class adds one name.
    ASSERT_EQ(names.size(), 22u + 1);
    EXPECT_EQ(names[7], "mf_count_0_to_0");
    EXPECT_EQ(names[8], "mf_count_1_to_4");
    EXPECT_EQ(names[9], "mf_count_5_plus");
    const std::size_t per_cell = names.size();
    // Age bounds are upper ends, and each class starts at the bound before it, the first at 0.
    // With 3 classes and all ages there are 4 cells per sex, so cell 4 is the first of the women
    // and cell 11 is both sexes at all ages.
    EXPECT_EQ(layout.key(0), "male,0,5,examined");
    EXPECT_EQ(layout.key(per_cell), "male,5,15,examined");
    EXPECT_EQ(layout.key(2 * per_cell), "male,15,100,examined");
    EXPECT_EQ(layout.key(3 * per_cell), "male,0,,examined");
    EXPECT_EQ(layout.key(4 * per_cell), "female,0,5,examined");
    EXPECT_EQ(layout.key_without_sex(11 * per_cell + 1), "0,,mf_positive");
    EXPECT_EQ(layout.sex(11 * per_cell), kBothSexes);
}

TEST(RunTable, WritesNumbersInTheShortestFormThatReadsBack) {
    struct Case {
        TableValue value;
        const char* text;
    };
    // The kind picks the precision that must read back. 0.1f widened to double is
    // 0.10000000149011612, yet as a single it is written 0.1. An empty value writes nothing, even
    // though it carries 5.0.
    const Case cases[] = {
        {{0.1f, TableValue::Kind::single}, "0.1"},
        {{static_cast<double>(1e-5f), TableValue::Kind::single}, "1e-05"},
        {{static_cast<double>(16777216.0f), TableValue::Kind::single}, "16777216"},
        {{2147483647.0, TableValue::Kind::integer}, "2147483647"},
        {{-3.0, TableValue::Kind::integer}, "-3"},
        {{1.0 / 3.0, TableValue::Kind::real}, "0.3333333333333333"},
        {{2.0, TableValue::Kind::real}, "2"},
        {{5.0, TableValue::Kind::empty}, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        append_value(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    EXPECT_EQ(year_text(2000 * 12), "2000.00");
    // The month is written as a fraction of the year to two decimals: 1/12 rounds to .08 and 11/12
    // to .92.
    EXPECT_EQ(year_text(2000 * 12 + 1), "2000.08");
    EXPECT_EQ(year_text(2000 * 12 + 11), "2000.92");
}

TEST(RunTable, QuotesOnlyFieldsThatNeedIt) {
    EXPECT_EQ(csv_field("mda"), "mda");
    EXPECT_EQ(csv_field("my run"), "my run");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    // A quote inside a field is doubled and the whole field is then wrapped in quotes; a space
    // alone needs neither.
    EXPECT_EQ(csv_field("say \"x\""), "\"say \"\"x\"\"\"");
    // The extension is cut from the last path component, so the dot in v1.2 does no harm.
    EXPECT_EQ(scenario_of("runs/v1.2/mda.kof"), "mda");
    EXPECT_EQ(scenario_of("mda"), "mda");
    // The name comes back unquoted; quoting is the work of csv_field.
    EXPECT_EQ(scenario_of("a,b.kof"), "a,b");
}

TEST(RunTable, ADamagedCrudeOutputFileLeavesNoTable) {
    const std::string whole =
        test::kof_bytes(test::small_header(), {test::small_record(24006, 3, 1, 2)});
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string impossible = whole;
    // Changes the top byte of the first four-byte integer. Its sign bit stays clear, so the count
    // is huge but positive and differs from the all-ones mark below.
    impossible[3] = '\x7f';  // n_age_classes far beyond any file
    std::string unfinished = whole;
    unfinished.replace(0, 4, "\xff\xff\xff\xff");  // the mark of a run still writing
    const Case cases[] = {
        {whole.substr(0, 10), "ends inside its header"},
        {whole.substr(0, whole.size() - 1), "ends in an incomplete survey record"},
        {impossible, "is not a crude output file of kesmodel, or its header is damaged"},
        {unfinished, "was left by a run that did not finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new directory for each case keeps the file count below from including files of an
        // earlier case.
        ScratchDir dir;
        dir.write("run.kof", c.bytes);
        try {
            write_run_table(dir.file("run.kof"), dir.file("run.csv"), "run");
            // Records the failure without leaving the test, so the leftover check below still
            // runs.
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            EXPECT_NE(std::string(e.what()).find(dir.file("run.kof") + " " + c.message),
                      std::string::npos)
                << e.what();
        }
        // The one file allowed is the input run.kof itself.
        EXPECT_EQ(files_in(dir.path()), 1u) << "a table or its temporary is left";
    }
}

}  // namespace
}  // namespace kes
