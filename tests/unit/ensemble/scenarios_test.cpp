/*
 * Checks how parameter overrides become scenarios, from a CSV sweep with one scenario a row or
 * from a grid that crosses lists of values. The first test covers the layer below, line splitting
 * and the override table with its line numbers and origins; the later ones go through
 * sweep_scenarios and grid_scenarios to the names and the refusal texts. Each test writes its
 * input files to a scratch directory of its own, so expected messages are built from that
 * directory's path.
 */
#include "ensemble/scenarios.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/override_table.h"
#include "support/scratch_dir.h"
#include "system/csv.h"
#include "system/fatal.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// A failed split is recorded with the line's text but does not stop the test, so the caller's
// comparison still runs on whatever was split.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    EXPECT_TRUE(split_csv_line(line, out)) << line;
    return out;
}

TEST(OverrideTable, ReadsTheCsvOfSpreadsheetsAndPandas) {
    EXPECT_EQ(fields("a,b,c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(fields(" a , \"b, c\" ,,\"say \"\"hi\"\"\""),
              (std::vector<std::string>{"a", "b, c", "", "say \"hi\""}));
    std::vector<std::string> out;
    // A quote still open at the end of the line makes the split fail rather than yield a partial
    // field.
    EXPECT_FALSE(split_csv_line("a,\"b", out));

    test::ScratchDir dir;
    dir.write("sweep.csv",
              "\xEF\xBB\xBFscenario,round_coverage,worm_lifespan_dist.mean\r\n"
              "low,0.5,\r\n\r\n\"high, long\",0.8,9\r\n");
    // Columns named here belong to the caller: they stay out of field_columns() and yield no
    // override.
    const std::string own[] = {"scenario"};
    const OverrideTable t = read_override_table(dir.file("sweep.csv"), own);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[1].line, 4);
    EXPECT_EQ(t.field_columns(),
              (std::vector<std::string>{"round_coverage", "worm_lifespan_dist.mean"}));
    const std::vector<Override> low = t.overrides(0);
    // The empty last cell of the row sets nothing, which leaves one override out of two field
    // columns.
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].name, "round_coverage");
    EXPECT_EQ(low[0].value, "0.5");
    EXPECT_EQ(low[0].origin, dir.file("sweep.csv") + ":2 (round_coverage)");
    EXPECT_EQ(t.overrides(1).size(), 2u);
}

TEST(Scenarios, FromASweepAndFromAGrid) {
    test::ScratchDir dir;
    dir.write("sweep.csv", "round_coverage,n_rounds\n0.5,3\n0.8,\n");
    const std::vector<ScenarioSpec> sweep = sweep_scenarios(dir.file("sweep.csv"));
    ASSERT_EQ(sweep.size(), 2u);
    // Without a scenario column the name is joined from the row's overrides, so an empty cell
    // drops out of it, as in the next row.
    EXPECT_EQ(sweep[0].name, "round_coverage=0.5+n_rounds=3");
    EXPECT_EQ(sweep[1].name, "round_coverage=0.8");

    const std::vector<ScenarioSpec> grid =
        grid_scenarios({"round_coverage=0.5,0.8", "n_rounds=3,5,7"});
    ASSERT_EQ(grid.size(), 6u);
    EXPECT_EQ(grid[0].name, "round_coverage=0.5+n_rounds=3");
    EXPECT_EQ(grid[2].name, "round_coverage=0.5+n_rounds=7");
    EXPECT_EQ(grid[5].name, "round_coverage=0.8+n_rounds=7");
    // The last axis varies fastest: index 4 is 1 * 3 + 1, the second coverage with the second
    // n_rounds, 5.
    EXPECT_EQ(grid[4].overrides[1].origin, "--grid n_rounds=3,5,7 (5)");
}

TEST(Scenarios, RefuseWithTheirPlace) {
    test::ScratchDir dir;
    dir.write("names.csv", "scenario,round_coverag\na,0.5\n");
    dir.write("short.csv", "scenario,round_coverage\na,0.5\nb\n");
    // This file has no data rows either, so the expected message shows that the header is checked
    // before the rows are counted.
    dir.write("twice.csv", "scenario,n_rounds,n_rounds\n");
    dir.write("empty.csv", "scenario,n_rounds\n");
    const std::string d = dir.path() + "/";
    struct Case {
        std::function<void()> action;
        std::string message;
    };
    const Case cases[] = {
        {[&] { sweep_scenarios(d + "names.csv"); },
         d + "names.csv:1: column 2: unknown field \"round_coverag\" (did you mean "
             "round_coverage?)\n"},
        {[&] { sweep_scenarios(d + "short.csv"); },
         d + "short.csv:3: 1 fields, where the header has 2 columns\n"},
        {[&] { sweep_scenarios(d + "twice.csv"); },
         d + "twice.csv:1: column 3: n_rounds is given twice\n"},
        {[&] { sweep_scenarios(d + "empty.csv"); }, d + "empty.csv: no scenario (only a header)\n"},
        {[&] { sweep_scenarios(d + "missing.csv"); }, "file " + d + "missing.csv does not exist"},
        {[] { grid_scenarios({"round_coverage"}); },
         "--grid round_coverage: give NAME=V1,V2,... (--grid round_coverage=0.5,0.65,0.8)\n"},
        {[] { grid_scenarios({"n_round=3,5"}); },
         "--grid n_round=3,5: unknown field \"n_round\" (did you mean n_rounds?)\n"},
        {[] { grid_scenarios({"n_rounds=3,,5"}); }, "--grid n_rounds=3,,5: a value is empty\n"},
    };
    // Messages are compared whole, so a change of wording, place or final newline fails here.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.action), c.message);
}

}  // namespace
}  // namespace kes
