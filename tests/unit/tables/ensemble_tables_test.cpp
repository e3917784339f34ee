/*
 * Checks the CSV tables made from an ensemble of .kof draw files, and the seeds.csv that lists its
 * draws. The fixtures write the draw files into a scratch folder and return the matching
 * EnsembleList; the tables are then made either from the whole folder or through a writer that is
 * told of each draw as it ends. Tests of good input read the tables back and compare rows, values
 * or whole bytes. Tests of bad input spoil some files first, then check the Fatal's message and,
 * for the tables, that no regular file stays in the ensemble's folder. The draw files have to be
 * in place before either way of making the tables starts.
 */
#include "tables/ensemble_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/fatal.h"
#include "unit/tables/kof_fixture.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::ScratchDir;
using test::small_header;
using test::small_record;
using test::three_tables;

// Times are months counted from year 0 with January as 0, so July 2000 is 24006, and 24006 / 12
// gives the 2000.50 seen in the tables.
constexpr std::int32_t kJuly2000 = 2000 * 12 + 6;

// The tables made as an ensemble's draws end: every draw handed to the
// writer from `threads` threads at once, in a shuffled order (so that most
// wait for those before them), then finished.
void write_as_draws_end(const fs::path& dir, const EnsembleList& list, const TableChoice& choice,
                        unsigned threads) {
    // One writer is shared by all the threads, so draw_ended must bear being called from several
    // at once.
    EnsembleTableWriter writer(dir, list, choice, TableWork{threads});
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t s = 0; s < list.scenarios.size(); ++s)
        for (std::size_t i = 0; i < list.draws(); ++i) order.emplace_back(s, i);
    // The generator's seed is fixed, so the same list is shuffled the same way in every run and a
    // failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // The atomic increment gives each index to one thread alone, so every draw is reported
            // exactly once. A thread stops when the index it gets is past the end.
            for (std::size_t k; (k = next++) < order.size();)
                writer.draw_ended(order[k].first, order[k].second);
        });
    // The threads use order, next and writer by reference and must be joined before finish(). An
    // exception that left draw_ended on one of them would end the process, so the tests of spoiled
    // draws rely on the Fatal coming out on the calling thread.
    for (std::thread& w : workers) w.join();
    writer.finish();
}

// The two ways of making the tables, with one thread or several: from a
// folder whose draws have all run, or as its draws end.
struct TableMaking {
    const char* name;
    bool as_draws_end;
    // With as_draws_end this is the number of threads that report draws; otherwise it is the
    // number of jobs handed to write_ensemble_tables.
    unsigned jobs;
};
constexpr TableMaking kMakings[] = {{"from the folder", false, 1},
                                    {"from the folder", false, 8},
                                    {"as the draws end", true, 1},
                                    {"as the draws end", true, 4}};

void make_tables(const TableMaking& how, const fs::path& dir, const EnsembleList& list,
                 const TableChoice& choice) {
    if (how.as_draws_end)
        write_as_draws_end(dir, list, choice, how.jobs);
    else
        write_ensemble_tables(dir, list, choice, how.jobs);
}

// Four draws of three surveys; per draw and survey the whole population's
// examined, mf-positive and with-worms counts.
struct Counts {
    std::int32_t examined, mf_positive, with_worms;
};
// The first index is the draw, the second the survey. The expected values of the summary and row
// tests are worked out from these numbers, so a change here means working them out again.
const Counts kDraws[4][3] = {
    {{100, 5, 9}, {100, 0, 3}, {100, 0, 0}},  // 5 %, then 0 and stays there
    {{100, 1, 4}, {200, 1, 2}, {100, 2, 0}},  // 1 % is not below 1 %; 0.5 %; 2 %
    {{0, 0, 0}, {100, 0, 0}, {100, 0, 0}},    // nobody examined at the first survey
    {{50, 0, 1}, {50, 0, 0}, {50, 0, 0}},     // below from the start
};

// Writes the four draws of kDraws for every name, so all scenarios hold the same data and differ
// in their rows by name only. Draw i has the seed at place i of 11, 22, 33, 44.
EnsembleList hand_ensemble(const fs::path& dir, const std::vector<std::string>& names) {
    EnsembleList list;
    for (const std::string& name : names) {
        list.scenarios.push_back({name, {11, 22, 33, 44}});
        for (std::size_t i = 0; i < 4; ++i) {
            std::vector<SurveyRecord> records;
            for (int k = 0; k < 3; ++k) {
                const Counts& c = kDraws[i][k];
                // Surveys are twelve months apart: 2000.50, 2001.50 and 2002.50.
                records.push_back(
                    small_record(kJuly2000 + 12 * k, c.examined, c.mf_positive, c.with_worms));
            }
            test::write_kof(draw_base(dir, name, i).string() + ".kof", small_header(), records);
        }
    }
    return list;
}

// summary.csv as a map from "year,sex,age_start,age_end,measure,statistic" to
// the value's text, for one scenario.
std::map<std::string, std::string> summary_of(const std::string& text,
                                              const std::string& scenario) {
    std::map<std::string, std::string> values;
    for (const std::string& line : lines_of(text)) {
        // The comma belongs to the prefix, so that scenario "s" does not also take the rows of a
        // name that merely starts with s.
        if (line.rfind(scenario + ",", 0) != 0) continue;
        // The key is what lies between the scenario's comma and the last comma.
        // "s,2000.50,both,0,,mf_prevalence,draws,3" gives the key
        // "2000.50,both,0,,mf_prevalence,draws" and the value "3". A row that ends in a comma is
        // kept with an empty value.
        const std::size_t last = line.find_last_of(',');
        values[line.substr(scenario.size() + 1, last - scenario.size() - 1)] =
            line.substr(last + 1);
    }
    return values;
}

double number(const std::map<std::string, std::string>& summary, const std::string& key) {
    const auto it = summary.find(key);
    if (it == summary.end()) {
        // A missing row is recorded as a failure without ending the test. The -1 is far from every
        // value expected here, so the comparison that asked for it fails as well.
        ADD_FAILURE() << "no row " << key;
        return -1;
    }
    return std::strtod(it->second.c_str(), nullptr);
}

// The place in the sorted values is (n - 1) * p, and the result lies on the straight line between
// its two neighbours. For {50, 100, 100, 200} at 2.5 % the place is 3 * 0.025 = 0.075, which gives
// 50 + 0.075 * 50 = 53.75. A single value is its own percentile for any p.
TEST(EnsembleTables, PercentilesInterpolateBetweenOrderStatistics) {
    struct Case {
        std::vector<double> sorted;
        // In tenths of a percent, so that 2.5 % and 97.5 % are the whole numbers 25 and 975.
        int p_tenths;
        double expected;
    };
    const Case cases[] = {
        {{7}, 25, 7},
        {{7}, 975, 7},
        {{0, 0.01, 0.05}, 25, 0.0005},
        {{0, 0.01, 0.05}, 500, 0.01},
        {{0, 0.01, 0.05}, 750, 0.03},
        {{0, 0.01, 0.05}, 975, 0.048},
        {{50, 100, 100, 200}, 25, 53.75},
        {{50, 100, 100, 200}, 250, 87.5},
        {{50, 100, 100, 200}, 750, 125},
        {{50, 100, 100, 200}, 975, 192.5},
        {{1, 2, 3, 4, 5}, 250, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p_tenths / 10.0 << " of " << c.sorted.size());
        EXPECT_NEAR(percentile(c.sorted, c.p_tenths), c.expected, 1e-12);
    }
}

TEST(EnsembleTables, SummaryOfAHandComputedEnsemble) {
    ScratchDir dir;
    write_ensemble_tables(dir.path(), hand_ensemble(dir.path(), {"s"}), three_tables());
    const auto sum = summary_of(dir.read("summary.csv"), "s");
    // Selects the whole population: both sexes, from age 0, with an empty age_end for the class
    // without an upper bound.
    const std::string all = "both,0,,";

    // mf prevalence in 2000: 0.05, 0.01, (nobody examined), 0.
    const std::string prev = "2000.50," + all + "mf_prevalence,";
    // Draw 2 examined nobody and so has no prevalence. It is left out of the count and the mean,
    // which is (0.05 + 0.01 + 0) / 3 = 0.02, and the percentiles run over 0, 0.01 and 0.05.
    EXPECT_EQ(sum.at(prev + "draws"), "3");
    EXPECT_NEAR(number(sum, prev + "mean"), 0.02, 1e-15);
    EXPECT_NEAR(number(sum, prev + "p2.5"), 0.0005, 1e-15);
    EXPECT_NEAR(number(sum, prev + "p25"), 0.005, 1e-15);
    EXPECT_NEAR(number(sum, prev + "p50"), 0.01, 1e-15);
    EXPECT_NEAR(number(sum, prev + "p75"), 0.03, 1e-15);
    EXPECT_NEAR(number(sum, prev + "p97.5"), 0.048, 1e-15);
    // Persons examined in 2001: 100, 200, 100, 50.
    const std::string exam = "2001.50," + all + "examined,";
    // A count exists even where a prevalence does not, so all four draws enter here. The mean is
    // 450 / 4 = 112.5, and the percentiles run over 50, 100, 100, 200.
    EXPECT_EQ(sum.at(exam + "draws"), "4");
    EXPECT_EQ(sum.at(exam + "mean"), "112.5");
    EXPECT_EQ(sum.at(exam + "p50"), "100");
    EXPECT_NEAR(number(sum, exam + "p2.5"), 53.75, 1e-12);
    EXPECT_NEAR(number(sum, exam + "p97.5"), 192.5, 1e-12);
    // Men alone have the rows too (the fixture gives every sex the same counts).
    EXPECT_EQ(sum.at("2001.50,male,0,10,examined,mean"), "112.5");

    struct Probability {
        const char* year;
        const char* measure_statistic;
        const char* value;
    };
    // The probabilities are shares of all four draws, including one without a prevalence: in 2000
    // only draw 3 is below 1 %, hence 1 / 4. "Stays below" also asks that no later survey is back
    // at 1 % or more, so draw 1 counts as below in 2001 but not as staying there. The first_year
    // rows follow the staying probability: it peaks at 0.75, so the 90 % row is empty although
    // every draw is below 1 % in 2001.
    const Probability probabilities[] = {
        {"2000.50", "mf_prevalence,prob_below_1pct", "0.25"},  // draw 3 alone
        {"2001.50", "mf_prevalence,prob_below_1pct", "1"},
        {"2002.50", "mf_prevalence,prob_below_1pct", "0.75"},  // draw 1 back at 2 %
        {"2000.50", "mf_prevalence,prob_stays_below_1pct", "0.25"},
        {"2001.50", "mf_prevalence,prob_stays_below_1pct", "0.75"},
        {"2002.50", "mf_prevalence,prob_stays_below_1pct", "0.75"},
        {"2000.50", "mf_positive,prob_zero", "0.25"},  // draw 2 saw nobody
        {"2001.50", "mf_positive,prob_zero", "0.75"},
        {"2002.50", "mf_positive,prob_zero", "0.75"},
        {"2000.50", "with_worms,prob_zero", "0"},
        {"2001.50", "with_worms,prob_zero", "0.5"},
        {"2002.50", "with_worms,prob_zero", "1"},
        {"", "mf_prevalence,first_year_50pct_below_1pct", "2001.50"},
        {"", "mf_prevalence,first_year_90pct_below_1pct", ""},
        {"", "mf_prevalence,first_year_95pct_below_1pct", ""},
    };
    for (const Probability& p : probabilities) {
        const std::string key = std::string(p.year) + "," + all + p.measure_statistic;
        SCOPED_TRACE(key);
        // Stops the test at a missing row, since at() on the next line would throw.
        ASSERT_TRUE(sum.count(key));
        EXPECT_EQ(sum.at(key), p.value);
    }
}

TEST(EnsembleTables, RowsOfTheThreeTablesInTheirOrder) {
    ScratchDir dir;
    write_ensemble_tables(dir.path(), hand_ensemble(dir.path(), {"s", "t"}), three_tables());

    const auto draws = lines_of(dir.read("draws.csv"));
    // Three sexes, two age classes and 22 measures make 132 rows for one survey of one draw.
    const std::size_t per_record = 3 * 2 * 22;
    // The rows run by scenario, then draw, then survey. The indices below step over one survey
    // (132 rows), one draw (3 * 132) and one scenario (12 * 132) to land on the first row of the
    // next.
    ASSERT_EQ(draws.size(), 1 + 2 * 4 * 3 * per_record);
    EXPECT_EQ(draws[0], "scenario,draw,seed,year,sex,age_start,age_end,measure,value");
    EXPECT_EQ(draws[1], "s,0,11,2000.50,male,0,10,examined,100");
    EXPECT_EQ(draws[1 + per_record], "s,0,11,2001.50,male,0,10,examined,100");
    EXPECT_EQ(draws[1 + 3 * per_record], "s,1,22,2000.50,male,0,10,examined,100");
    EXPECT_EQ(draws[1 + 12 * per_record], "t,0,11,2000.50,male,0,10,examined,100");

    const auto wide = lines_of(dir.read("ntdmc.csv"));
    // This table has no sex column, so a survey takes 2 * 22 = 44 rows, and the draws are columns
    // instead.
    ASSERT_EQ(wide.size(), 1 + 2 * 3 * 2 * 22);  // scenarios x surveys x cells x measures
    EXPECT_EQ(wide[0], "scenario,year_id,age_start,age_end,measure,draw_0,draw_1,draw_2,draw_3");
    EXPECT_EQ(wide[1], "s,2000.50,0,10,examined,100,100,0,50");
    // Skips the 22 measures of the first age class, then 16 of the second. Draw 2 examined nobody,
    // so its field is empty and not 0.
    EXPECT_EQ(wide[1 + 22 + 16], "s,2000.50,0,,mf_prevalence,0.05,0.01,,0");
    EXPECT_EQ(wide[1 + 3 * 44], "t,2000.50,0,10,examined,100,100,0,50");

    const auto summary = lines_of(dir.read("summary.csv"));
    // Each of the 132 cell and measure pairs has seven statistics: draws, mean and five
    // percentiles. Four probability rows close the survey, 132 * 7 + 4 = 928 in all, and three
    // first_year rows close the scenario.
    const std::size_t per_survey = per_record * 7 + 4;
    ASSERT_EQ(summary.size(), 1 + 2 * (3 * per_survey + 3));
    EXPECT_EQ(summary[0], "scenario,year,sex,age_start,age_end,measure,statistic,value");
    EXPECT_EQ(summary[1], "s,2000.50,male,0,10,examined,draws,4");
    EXPECT_EQ(summary[2], "s,2000.50,male,0,10,examined,mean,62.5");
    EXPECT_EQ(summary[8], "s,2000.50,male,0,10,mf_positive,draws,4");
    EXPECT_EQ(summary[1 + per_record * 7], "s,2000.50,both,0,,mf_prevalence,prob_below_1pct,0.25");
    EXPECT_EQ(summary[3 * per_survey + 1],
              "s,,both,0,,mf_prevalence,first_year_50pct_below_1pct,2001.50");
    EXPECT_EQ(summary[3 * per_survey + 4], "t,2000.50,male,0,10,examined,draws,4");
}

// cells.csv: a row per draw, survey, sex and age class, a column per measure
// the crude output files hold; the mf-count classes of every scenario, empty
// in a scenario that has no such class.
TEST(EnsembleTables, RowsOfTheCellsTable) {
    ScratchDir dir;
    EnsembleList list = hand_ensemble(dir.path(), {"s"});
    CrudeHeader three = small_header();
    // Three classes of mf counts: 0, 1 to 2, and 3 or more. Scenario s has only 0 and 1 or more,
    // so the two scenarios share the first class and differ in the others.
    three.mf_class_bound = {0, 1, 3, kClassSentinel};
    three.n_mf_classes = 3;
    SurveyRecord r;
    // One age bound and three mf classes: every vector below holds two age cells, and
    // mf_count_freq holds three classes for each of them.
    r.resize(1, 3);
    r.time = kJuly2000;
    r.blood_volume = 1.0f;
    // Ten men, four of them with counts of 1, 1, 1 and 3 (1.5 on average).
    r.sex[0].examined = {10, 10};
    r.sex[0].mf_positive = {4, 4};
    r.sex[0].with_worms = {4, 4};
    // The classes add up to the ten examined, and the last two, 3 + 1, to the four mf-positive.
    r.sex[0].mf_count_freq = {6, 3, 1, 6, 3, 1};
    r.sex[0].worm_mean = {0.5f, 0.5f};
    r.sex[0].mf_arithmetic_mean = {1.5f, 1.5f};
    // The geometric mean is taken of the counts plus one, less one at the end: the fourth root of
    // 2 * 2 * 2 * 4 = 32 is 2.3784142, which gives 1.3784142.
    r.sex[0].mf_geometric_mean = {1.3784142f, 1.3784142f};
    // The record holds no women, so the entry for both sexes equals that of the men.
    r.sex[2] = r.sex[0];
    // Scenario t has one survey where s has three. Scenarios in one table may differ in their
    // surveys and mf classes.
    list.scenarios.push_back({"t", {11, 22, 33, 44}});
    for (std::size_t i = 0; i < 4; ++i)
        test::write_kof(draw_base(dir.path(), "t", i).string() + ".kof", three, {r});
    write_ensemble_tables(dir.path(), list, choose_tables("cells"));
    EXPECT_FALSE(fs::exists(dir / "draws.csv"));
    EXPECT_FALSE(fs::exists(dir / "summary.csv"));

    const auto cells = lines_of(dir.read("cells.csv"));
    ASSERT_EQ(cells.size(), 1 + 4 * 3 * 6 + 4 * 6);  // draws x surveys x cells, of s and of t
    EXPECT_EQ(cells[0],
              "scenario,draw,year,sex,age_start,age_end,examined,mf_positive,with_worms,hydrocele,"
              "lymphoedema,hydrocele_and_mf,lymphoedema_and_mf,mf_count_0_to_0,mf_count_1_plus,"
              "mf_count_1_to_2,mf_count_3_plus,worm_mean,mf_count_mean,mf_count_geomean,foi_worms,"
              "foi_larvae");
    // Of 100 examined, 5 are positive, so the classes hold 95 and 5. The two classes that only t
    // has are empty, and 9 worms over 100 persons give a mean of 0.09.
    EXPECT_EQ(cells[1], "s,0,2000.50,male,0,10,100,5,9,0,0,0,0,95,5,,,0.09,2,2,0,0");
    EXPECT_EQ(cells[2], "s,0,2000.50,male,0,,100,5,9,0,0,0,0,95,5,,,0.09,2,2,0,0");
    // The women's cells hold nobody. Their counts and means are written as 0, while the classes s
    // does not have stay empty.
    EXPECT_EQ(cells[3], "s,0,2000.50,female,0,10,0,0,0,0,0,0,0,0,0,,,0,0,0,0,0");
    EXPECT_EQ(cells[7], "s,0,2001.50,male,0,10,100,0,3,0,0,0,0,100,0,,,0.03,0,0,0,0");
    // The first row of t comes after the 4 * 3 * 6 = 72 rows of s. Here mf_count_1_plus is the
    // empty column.
    EXPECT_EQ(cells[1 + 4 * 3 * 6],
              "t,0,2000.50,male,0,10,10,4,4,0,0,0,0,6,,3,1,0.5,1.5,1.3784142,0,0");

    // No table at all: the draws are read and checked all the same.
    fs::remove(dir / "t" / "draw_2.kof");
    try {
        write_ensemble_tables(dir.path(), list, choose_tables("none"));
        ADD_FAILURE() << "a missing draw went unnoticed";
    } catch (const Fatal& e) {
        EXPECT_NE(std::string(e.what()).find("draw_2.kof is missing: draw 2 of t (seed 33)"),
                  std::string::npos)
            << e.what();
    }
}

// Each case spoils draw 2 of a sound ensemble in one way and runs against all four makings, since
// both ways have to refuse the same files with the same words.
TEST(EnsembleTables, AMissingOrForeignDrawStopsTheTables) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& draw_2);
        const char* message;
    };
    const Case cases[] = {
        {"missing", [](const fs::path& p) { fs::remove(p); },
         "is missing: draw 2 of s (seed 33) has not been run or did not finish"},
        {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 4); },
         "ends in an incomplete survey record"},
        {"other classes",
         [](const fs::path& p) {
             CrudeHeader h = small_header();
             h.age_class_bound = {15};
             test::write_kof(p, h, {small_record(kJuly2000, 1, 0, 0)});
         },
         "does not belong with"},
        {"fewer surveys",
         [](const fs::path& p) {
             test::write_kof(p, small_header(), {small_record(kJuly2000, 1, 0, 0)});
         },
         "it holds 1 surveys, not 3"},
        {"other times",
         [](const fs::path& p) {
             // The number of surveys is right, and so are the first and last times. Only the
             // middle one, six months on instead of twelve, is off; the message counts surveys
             // from 1.
             test::write_kof(
                 p, small_header(),
                 {small_record(kJuly2000, 1, 0, 0), small_record(kJuly2000 + 6, 1, 0, 0),
                  small_record(kJuly2000 + 24, 1, 0, 0)});
         },
         "its survey 2 is at 2001.00, not 2001.50"},
    };
    for (const Case& c : cases) {
        for (const TableMaking& how : kMakings) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << how.name << " on " << how.jobs);
            // A new folder for each making, because the spoiled draw must not carry over to the
            // next one.
            ScratchDir dir;
            const EnsembleList list = hand_ensemble(dir.path(), {"s"});
            const fs::path draw_2 = draw_base(dir.path(), "s", 2).string() + ".kof";
            c.spoil(draw_2);
            try {
                make_tables(how, dir.path(), list, three_tables());
                ADD_FAILURE() << "no failure";
            } catch (const Fatal& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(draw_2.string()), std::string::npos)
                    << e.what();
            }
            // The draw files lie in a folder of their own for each scenario, so a regular file at
            // this level could only be a table or a temporary file of one.
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
            // The streamed text is evaluated only when the check fails, so front() is never called
            // on an empty vector.
            EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
        }
    }
}

// `n` draws of three surveys for each scenario, every draw with other counts,
// so that rows in a wrong order cannot pass for right ones.
EnsembleList many_draws(const fs::path& dir, const std::vector<std::string>& names, std::size_t n) {
    EnsembleList list;
    for (const std::string& name : names) {
        list.scenarios.push_back({name, {}});
        for (std::size_t i = 0; i < n; ++i) {
            // The seed is 1000 plus the draw number, so a message about draw 9 must show 1009.
            list.scenarios.back().seed.push_back(static_cast<std::int32_t>(1000 + i));
            std::vector<SurveyRecord> records;
            for (int k = 0; k < 3; ++k) {
                // Gives 40 to 100 examined, 0 to 4 positive and 0 to 8 with worms, so no count
                // exceeds those examined. Draw 10 at survey 1 has 40 + 83 % 61 = 62, 31 % 5 = 1
                // and 52 % 9 = 7. As 61 is prime, the examined of a survey repeat only after 61
                // draws.
                const auto examined = static_cast<std::int32_t>(40 + (7 * i + 13 * k) % 61);
                const auto positive = static_cast<std::int32_t>((3 * i + k) % 5);
                const auto worms = static_cast<std::int32_t>((5 * i + 2 * k) % 9);
                records.push_back(small_record(kJuly2000 + 12 * k, examined, positive, worms));
            }
            test::write_kof(draw_base(dir, name, i).string() + ".kof", small_header(), records);
        }
    }
    return list;
}

// The tables are made in pieces on the workers (a draw's rows, a range of a
// survey's keys) and written in order: the bytes are those of one thread
// however the work is shared.
TEST(EnsembleTables, TheSameBytesOnAnyNumberOfWorkersAndPieces) {
    constexpr std::size_t kDraws = 41;
    ScratchDir dir;
    const EnsembleList list = many_draws(dir.path(), {"s", "t"}, kDraws);
    // Each table, plain or compressed, has the same bytes.
    const TableChoice choice = choose_tables("draws,cells.gz,ntdmc,summary.gz");
    const char* const tables[] = {"draws.csv", "cells.csv.gz", "ntdmc.csv", "summary.csv.gz"};
    // The run with one job is the reference for all the others.
    write_ensemble_tables(dir.path(), list, choice, TableWork{1});
    std::vector<std::string> one;
    for (const char* table : tables) one.push_back(dir.read(table));
    // Guards the reference itself: comparing equal bytes would prove little if the table lacked
    // rows.
    ASSERT_EQ(lines_of(one[2]).size(), 1 + 2 * 3 * 2 * 22);

    // A piece's size is given in values, and each key has one value per draw, so 7 * kDraws means
    // seven keys. A survey's 132 keys make 18 full pieces and one of 6; at 50 keys a piece they
    // make only three, for eight workers.
    const TableWork cases[] = {
        {1, 7 * kDraws},                     // 7 keys a piece, the last piece of a survey shorter
        {3, 7 * kDraws},                     // the pieces on three workers
        {8, 50 * kDraws},                    // more workers than pieces of a survey
        {16, TableWork{}.values_per_piece},  // a survey a piece
    };
    for (const TableWork& work : cases) {
        SCOPED_TRACE(testing::Message()
                     << work.jobs << " workers, " << work.values_per_piece << " values a piece");
        write_ensemble_tables(dir.path(), list, choice, work);
        // Comparing inside EXPECT_TRUE reports just the table's name on a mismatch; EXPECT_EQ
        // would print both files, compressed bytes included.
        for (std::size_t t = 0; t < std::size(tables); ++t)
            EXPECT_TRUE(dir.read(tables[t]) == one[t]) << tables[t];
    }
    // Made as the draws end: the same bytes (cells.csv, whose columns come
    // from draw 0 of every scenario, from the folder at the end).
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads as the draws end");
        write_as_draws_end(dir.path(), list, choice, threads);
        for (std::size_t t = 0; t < std::size(tables); ++t)
            EXPECT_TRUE(dir.read(tables[t]) == one[t]) << tables[t];
        // Once more without cells.csv, so that the other three are also checked when no table is
        // left to be made from the folder. Index 1 is passed over because this run does not write
        // that table.
        write_as_draws_end(dir.path(), list, choose_tables("draws,ntdmc,summary.gz"), threads);
        for (const std::size_t t : {0, 2, 3})
            EXPECT_TRUE(dir.read(tables[t]) == one[t]) << tables[t];
    }
}

// Four draws are spoiled in different ways, and the failure reported has to be the first by
// scenario and then by draw. That is draw 9 of s: draw 2 of t has a lower number but belongs to a
// later scenario.
TEST(EnsembleTables, TheFirstFailingDrawInDrawOrderIsNamedOnAnyNumberOfWorkers) {
    for (const TableMaking& how : kMakings) {
        SCOPED_TRACE(testing::Message() << how.name << " on " << how.jobs);
        ScratchDir dir;
        const EnsembleList list = many_draws(dir.path(), {"s", "t"}, 40);
        const auto kof = [&](const char* scenario, std::size_t i) {
            return fs::path(draw_base(dir.path(), scenario, i).string() + ".kof");
        };
        fs::resize_file(kof("s", 30), fs::file_size(kof("s", 30)) - 4);
        test::write_kof(kof("s", 17), small_header(), {small_record(kJuly2000, 1, 0, 0)});
        fs::remove(kof("s", 9));
        fs::remove(kof("t", 2));
        try {
            make_tables(how, dir.path(), list, three_tables());
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            // The whole message is compared, line end included, so no other spoiled draw may be
            // mentioned.
            EXPECT_EQ(std::string(e.what()),
                      kof("s", 9).string() +
                          " is missing: draw 9 of s (seed 1009) has not been run or did not "
                          "finish\n");
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    }
}

TEST(EnsembleTables, SeedsCsvReadsBackAndRefusesWhatCannotBeAnEnsemble) {
    ScratchDir dir;
    EnsembleList list;
    // Negative seeds are allowed, and both scenarios may use the same seeds. One name is the start
    // of the other, which reading back must keep apart.
    list.scenarios = {{"mda", {5, -7}}, {"mda_vc", {5, -7}}};
    write_seeds_csv(dir.path(), list);
    EXPECT_EQ(dir.read("seeds.csv"),
              "scenario,draw,seed\nmda,0,5\nmda,1,-7\nmda_vc,0,5\nmda_vc,1,-7\n");
    const EnsembleList back = read_seeds_csv(dir.path());
    ASSERT_EQ(back.scenarios.size(), 2u);
    EXPECT_EQ(back.scenarios[1].name, "mda_vc");
    EXPECT_EQ(back.scenarios[1].seed, (std::vector<std::int32_t>{5, -7}));

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "seeds.csv is empty"},
        {"scenario,draw,seed\n", "seeds.csv names no draw"},
        {"scenario,seed\ns,0,1\n", "seeds.csv:1: the header is not"},
        {"scenario,draw,seed\ns,0\n", "seeds.csv:2: \"s,0\" is not three fields"},
        {"scenario,draw,seed\n../x,0,1\n", "seeds.csv:2: \"../x\" cannot be a scenario name"},
        {"scenario,draw,seed\ns,one,1\n", "seeds.csv:2: the draw \"one\" is not a draw number"},
        {"scenario,draw,seed\ns,0,0\n", "seeds.csv:2: the seed \"0\" is not a non-zero"},
        {"scenario,draw,seed\ns,0,2147483648\n", "seeds.csv:2: the seed \"2147483648\""},
        {"scenario,draw,seed\ns,1,1\n", "seeds.csv:2: draw 1 of s where draw 0 comes next"},
        {"scenario,draw,seed\ns,0,1\nt,0,1\ns,1,2\n",
         "seeds.csv:4: the draws of s are not all together"},
        {"scenario,draw,seed\ns,0,1\ns,1,2\nt,0,1\n", "seeds.csv: scenario t has 1 draws, s 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("seeds.csv", c.text);
        try {
            read_seeds_csv(dir.path());
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kes
