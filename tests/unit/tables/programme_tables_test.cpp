// The programme's side files of an ensemble's draws in its tables: antigen
// rows and the probability of antigen below 2 % at the TAS ages, the rounds
// given and cancelled, and the probabilities of having stopped MDA and of
// resurgence after stopping, on a hand-computed ensemble of four draws.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "system/fatal.h"
#include "tables/ensemble_tables.h"
#include "unit/tables/kof_fixture.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::ScratchDir;
using test::small_header;
using test::small_record;
using test::three_tables;

constexpr std::int32_t kJuly2000 = 2000 * 12 + 6;

struct Counts {
    std::int32_t examined, mf_positive, with_worms;
};
struct Antigen {
    std::int32_t tested, positive;
};
struct Draw {
    Counts surveys[3];   // July 2000, 2001, 2002
    Antigen antigen[2];  // antigen surveys of July 2000 and 2001, in every cell
    const char* rounds;  // the rows of draw_<i>.mda.csv after the header
    const char* tas;     // the rows of draw_<i>.tas.csv after the header
};

const char* const kGivenGivenGiven =
    "s,1999.75,1,1,given,100,90,70,0.7,1\n"
    "s,2000.75,2,1,given,100,90,70,0.7,1\n"
    "s,2001.75,3,1,given,100,90,70,0.7,1\n";

const Draw kDraws[4] = {
    // TAS 1 passes in July 2000: the later rounds are cancelled, and 2 % mf
    // in 2002 is a resurgence.
    {{{100, 5, 9}, {100, 0, 3}, {100, 2, 0}},
     {{50, 0}, {40, 1}},
     "s,1999.75,1,1,given,100,90,70,0.7,1\n"
     "s,2000.75,2,1,cancelled,,,,,\n"
     "s,2001.75,3,1,cancelled,,,,,\n",
     "s,2000.50,pretas,mf,0,,100,100,0,0,1\n"
     "s,2000.50,tas1,antigen,6,8,40,40,0,0,1\n"
     "s,2002.50,tas2,antigen,6,8,40,40,3,0,0\n"},
    // TAS 1 fails in 2000 and passes in 2001; 1 % in 2002 is not below 1 %.
    {{{100, 1, 4}, {200, 1, 2}, {100, 1, 0}},
     {{50, 1}, {0, 0}},
     "s,1999.75,1,1,given,100,90,70,0.7,1\n"
     "s,2000.75,2,1,given,100,90,70,0.7,1\n"
     "s,2001.75,3,1,cancelled,,,,,\n",
     "s,2000.50,tas1,antigen,6,8,40,40,5,0,0\n"
     "s,2001.50,tas1,antigen,6,8,40,40,0,0,1\n"},
    // MDA goes on to the end.
    {{{100, 0, 0}, {100, 0, 0}, {100, 0, 0}}, {{50, 2}, {40, 0}}, kGivenGivenGiven, ""},
    {{{50, 0, 1}, {50, 0, 0}, {50, 0, 0}},
     {{49, 1}, {40, 1}},
     kGivenGivenGiven,
     "s,2000.50,pretas,mf,0,,50,50,1,0,0\n"},
};

const char* const kSexes[] = {"male", "female", "both"};

// draw_<i>.ag.csv of a draw: the same counts in every cell, the prevalence
// as a run writes it (shortest form; empty when nobody was tested).
std::string antigen_file(const Draw& d) {
    std::string text = "scenario,year,sex,age_start,age_end,measure,value\n";
    for (int k = 0; k < 2; ++k) {
        const Antigen& a = d.antigen[k];
        const std::string year = k == 0 ? "2000.50" : "2001.50";
        std::string prevalence;
        if (a.tested > 0) {
            char buf[32];
            const auto res =
                std::to_chars(buf, buf + sizeof buf, static_cast<double>(a.positive) / a.tested);
            prevalence.assign(buf, res.ptr);
        }
        for (const char* sex : kSexes) {
            for (const char* ages : {"0,10", "0,", "6,8"}) {
                const std::string key = "s," + year + "," + sex + "," + ages + ",";
                text += key + "antigen_tested," + std::to_string(a.tested) + "\n";
                text += key + "antigen_positive," + std::to_string(a.positive) + "\n";
                text += key + "antigen_prevalence," + prevalence + "\n";
            }
        }
    }
    return text;
}

EnsembleList hand_ensemble(const fs::path& dir, std::span<const Draw> draws = kDraws) {
    EnsembleList list;
    list.scenarios.push_back({"s", {}});
    for (std::size_t i = 0; i < draws.size(); ++i) {
        list.scenarios[0].seed.push_back(static_cast<std::int32_t>(11 * (i + 1)));
        const Draw& d = draws[i];
        std::vector<SurveyRecord> records;
        for (int k = 0; k < 3; ++k) {
            const Counts& c = d.surveys[k];
            records.push_back(
                small_record(kJuly2000 + 12 * k, c.examined, c.mf_positive, c.with_worms));
        }
        const std::string base = draw_base(dir, "s", i).string();
        test::write_kof(base + ".kof", small_header(), records);
        test::write_file(base + ".mda.csv",
                         std::string("scenario,year,round,drug,status,population,eligible,"
                                     "treated,coverage,effective\n") +
                             d.rounds);
        test::write_file(base + ".tas.csv",
                         std::string("scenario,year,survey,test,age_start,age_end,eligible,"
                                     "tested,positive,cutoff,passed\n") +
                             d.tas);
    }
    return list;
}

void write_antigen_files(const fs::path& dir) {
    for (std::size_t i = 0; i < 4; ++i)
        test::write_file(draw_base(dir, "s", i).string() + ".ag.csv", antigen_file(kDraws[i]));
}

std::map<std::string, std::string> summary_of(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("s,", 0) != 0) continue;
        const std::size_t last = line.find_last_of(',');
        values[line.substr(2, last - 2)] = line.substr(last + 1);
    }
    return values;
}

TEST(ProgrammeTables, StoppingAndResurgenceOfAHandComputedEnsemble) {
    ScratchDir dir;
    write_ensemble_tables(dir.path(), hand_ensemble(dir.path()), three_tables());
    const auto sum = summary_of(dir.read("summary.csv"));
    struct Row {
        const char* key;  // year,sex,age_start,age_end,measure,statistic
        const char* value;
    };
    const Row rows[] = {
        // Stopped before the survey's month: not in the month of TAS 1 itself.
        {"2000.50,both,0,,mda_stopped,prob_stopped", "0"},
        {"2001.50,both,0,,mda_stopped,prob_stopped", "0.25"},
        {"2002.50,both,0,,mda_stopped,prob_stopped", "0.5"},
        // Stopped, and mf prevalence at least 1 % at a survey since.
        {"2000.50,both,0,,mf_prevalence,prob_resurged", "0"},
        {"2001.50,both,0,,mf_prevalence,prob_resurged", "0"},
        {"2002.50,both,0,,mf_prevalence,prob_resurged", "0.5"},
        // Rounds given before July 2002: 1, 2, 3, 3; cancelled: 2, 1, 0, 0.
        {"2002.50,both,0,,rounds_given,mean", "2.25"},
        {"2002.50,both,0,,rounds_given,p50", "2.5"},
        {"2002.50,both,0,,rounds_cancelled,mean", "0.75"},
        {"2001.50,both,0,,rounds_cancelled,mean", "0.25"},
        {"2001.50,both,0,,mda_stopped,mean", "0.25"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_TRUE(sum.count(r.key));
        EXPECT_EQ(sum.at(r.key), r.value);
    }
    // Without antigen files there are no antigen rows.
    for (const auto& [key, value] : sum) EXPECT_EQ(key.find("antigen"), std::string::npos) << key;
}

// A failed TAS 2 that restarts MDA: the draw counts as stopped until the
// first round given after the stop, and as restarted from then on.
TEST(ProgrammeTables, MdaRestartedAfterAFailedTas2) {
    const Draw draws[2] = {
        // TAS 1 passes in July 2000, TAS 2 fails in July 2001 (2 % mf while
        // stopped: a resurgence), the round of October 2001 is given again.
        {{{100, 5, 9}, {100, 2, 3}, {100, 1, 0}},
         {{50, 0}, {40, 1}},
         "s,1999.75,1,1,given,100,90,70,0.7,1\n"
         "s,2000.75,2,1,cancelled,,,,,\n"
         "s,2001.75,3,1,given,100,90,70,0.7,1\n",
         "s,2000.50,pretas,mf,5,,100,100,0,0,1\n"
         "s,2000.50,tas1,antigen,6,8,40,40,0,0,1\n"
         "s,2001.50,tas2,antigen,6,8,40,40,3,0,0\n"},
        // TAS 1 passes in July 2001, and MDA stays stopped.
        {{{100, 1, 4}, {100, 0, 2}, {100, 0, 0}},
         {{50, 1}, {0, 0}},
         "s,1999.75,1,1,given,100,90,70,0.7,1\n"
         "s,2000.75,2,1,given,100,90,70,0.7,1\n"
         "s,2001.75,3,1,cancelled,,,,,\n",
         "s,2001.50,tas1,antigen,6,8,40,40,0,0,1\n"},
    };
    ScratchDir dir;
    write_ensemble_tables(dir.path(), hand_ensemble(dir.path(), draws), three_tables());
    const auto sum = summary_of(dir.read("summary.csv"));
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {
        {"2001.50,both,0,,mda_stopped,prob_stopped", "0.5"},
        {"2002.50,both,0,,mda_stopped,prob_stopped", "0.5"},
        {"2001.50,both,0,,mda_restarted,prob_restarted", "0"},
        {"2002.50,both,0,,mda_restarted,prob_restarted", "0.5"},
        {"2002.50,both,0,,mda_restarted,mean", "0.5"},
        // Resurged while stopped in 2001, and counted since.
        {"2001.50,both,0,,mf_prevalence,prob_resurged", "0.5"},
        {"2002.50,both,0,,mf_prevalence,prob_resurged", "0.5"},
        {"2002.50,both,0,,rounds_given,mean", "2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_TRUE(sum.count(r.key));
        EXPECT_EQ(sum.at(r.key), r.value);
    }
}

TEST(ProgrammeTables, RowsInDrawsCsvAfterThoseOfTheCrudeOutputFiles) {
    ScratchDir dir;
    const EnsembleList list = hand_ensemble(dir.path());
    write_antigen_files(dir.path());
    write_ensemble_tables(dir.path(), list, three_tables());
    const std::vector<std::string> lines = lines_of(dir.read("draws.csv"));
    // The rows of the crude output files first, draw by draw, then the
    // antigen rows draw by draw, then the programme rows draw by draw.
    std::size_t first_antigen = 0, first_programme = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (first_antigen == 0 && lines[i].find(",antigen_") != std::string::npos)
            first_antigen = i;
        if (first_programme == 0 && lines[i].find(",rounds_given,") != std::string::npos)
            first_programme = i;
    }
    ASSERT_GT(first_antigen, 0u);
    EXPECT_GT(first_programme, first_antigen);
    for (std::size_t i = 1; i < first_antigen; ++i)
        EXPECT_EQ(lines[i].find("antigen"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[first_antigen], "s,0,11,2000.50,male,0,10,antigen_tested,50");
    // 2 surveys x 3 sexes x 3 cells x 3 measures per draw.
    EXPECT_EQ(lines[first_antigen + 54], "s,1,22,2000.50,male,0,10,antigen_tested,50");
    EXPECT_EQ(lines[first_antigen + 54 + 2], "s,1,22,2000.50,male,0,10,antigen_prevalence,0.02");
    EXPECT_EQ(first_programme, first_antigen + 4 * 54);
    // Per draw and survey: rounds given, rounds cancelled, stopped, restarted.
    const std::vector<std::string> expected = {
        "s,0,11,2000.50,both,0,,rounds_given,1", "s,0,11,2000.50,both,0,,rounds_cancelled,0",
        "s,0,11,2000.50,both,0,,mda_stopped,0",  "s,0,11,2000.50,both,0,,mda_restarted,0",
        "s,0,11,2001.50,both,0,,rounds_given,1", "s,0,11,2001.50,both,0,,rounds_cancelled,1",
        "s,0,11,2001.50,both,0,,mda_stopped,1",  "s,0,11,2001.50,both,0,,mda_restarted,0",
    };
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(lines[first_programme + k], expected[k]);
    EXPECT_EQ(lines.size(), first_programme + 4 * 12);
    const auto sum = summary_of(dir.read("summary.csv"));
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {
        // Antigen at the TAS ages below 2 %: 0 of 50 in 2000 (1 of 50, 2 of
        // 50 and 1 of 49 are not); 0 of 40 in 2001 (nobody tested is not).
        {"2000.50,both,6,8,antigen_prevalence,prob_below_2pct", "0.25"},
        {"2001.50,both,6,8,antigen_prevalence,prob_below_2pct", "0.25"},
        {"2000.50,both,6,8,antigen_tested,mean", "49.75"},
        {"2001.50,both,6,8,antigen_tested,p25", "30"},
        {"2000.50,male,0,10,antigen_positive,mean", "1"},
        {"2000.50,both,0,,antigen_prevalence,draws", "4"},
        // An empty prevalence is no value: three draws tested somebody in 2001.
        {"2001.50,both,0,,antigen_prevalence,draws", "3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_TRUE(sum.count(r.key));
        EXPECT_EQ(sum.at(r.key), r.value);
    }
    // 0, 1/50, 2/50, 1/49: the median halfway between 1/50 and 1/49.
    EXPECT_NEAR(std::strtod(sum.at("2000.50,both,0,,antigen_prevalence,p50").c_str(), nullptr),
                (0.02 + 1.0 / 49) / 2, 1e-15);
    // The probability only at the TAS ages of both sexes.
    EXPECT_EQ(sum.count("2000.50,both,0,,antigen_prevalence,prob_below_2pct"), 0u);
}

TEST(ProgrammeTables, SideFilesThatDoNotBelongStopTheTables) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path& dir);
        std::string message;  // after the folder's path
    };
    const std::vector<Case> cases = {
        {"a draw without its antigen counts",
         [](const fs::path& dir) { fs::remove(draw_base(dir, "s", 2).string() + ".ag.csv"); },
         "/s/draw_2.ag.csv is missing: draw 0 of s has one\n"},
        {"a draw of other antigen surveys",
         [](const fs::path& dir) {
             const std::string path = draw_base(dir, "s", 3).string() + ".ag.csv";
             std::string text = test::read_file(path);
             text.replace(text.find("s,2001.50"), 9, "s,2001.75");
             test::write_file(path, text);
         },
         "/s/draw_3.ag.csv:29: \"2001.75,male,0,10,antigen_tested\" where "},
        {"a round neither given nor cancelled",
         [](const fs::path& dir) {
             const std::string path = draw_base(dir, "s", 1).string() + ".mda.csv";
             test::write_file(path, test::read_file(path) + "s,2002.75,4,1,held,,,,,\n");
         },
         "/s/draw_1.mda.csv:5: the status \"held\" is neither given nor cancelled\n"},
        {"a damaged header",
         [](const fs::path& dir) {
             test::write_file(draw_base(dir, "s", 0).string() + ".tas.csv", "scenario,year\n");
         },
         "/s/draw_0.tas.csv:1: the header is not \"scenario,year,survey,test,age_start,age_end,"
         "eligible,tested,positive,cutoff,passed\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const EnsembleList list = hand_ensemble(dir.path());
        write_antigen_files(dir.path());
        c.damage(dir.path());
        std::string message = "(accepted)";
        try {
            write_ensemble_tables(dir.path(), list, three_tables());
        } catch (const Fatal& e) {
            message = e.what();
        }
        EXPECT_EQ(message.substr(0, dir.path().size() + c.message.size()), dir.path() + c.message);
        EXPECT_FALSE(dir.exists("draws.csv") || dir.exists("summary.csv"));
    }
}

}  // namespace
}  // namespace kes
