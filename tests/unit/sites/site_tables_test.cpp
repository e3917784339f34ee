// A site's own tables made from a projection folder of ten draws written by
// hand: the wide rows with the site in front and every value a row of the
// long form; per survey and TAS year, the probabilities of mf below 1 % from
// the summary (both sexes, all ages only) and the share of the draws whose
// TAS passed (pre-TAS rows and draws without a TAS that year not counted as
// passes); the first TAS year from which every later one passes in 90 % of
// the draws, after a dip below 90 %.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sites/site_tables.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

void write_gzip(const fs::path& path, const std::string& text) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    gzclose(out);
}

std::string gunzip(const fs::path& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return "(cannot open " + path.string() + ")";
    std::string text;
    char buf[4096];
    for (int n; (n = gzread(in, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    gzclose(in);
    return text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SiteTables, ASiteTablesFromItsProjection) {
    test::ScratchDir dir;
    SitesMarker marker;
    marker.dir = dir.path();
    marker.scenarios = {"a"};
    marker.draws = 10;
    marker.sites = {"S1"};
    const fs::path projection = marker.site_dir("S1") / "projection";
    fs::create_directories(projection / "a");

    std::string wide = "scenario,year_id,age_start,age_end,measure";
    std::string values;
    for (int i = 0; i < 10; ++i) {
        wide += ",draw_" + std::to_string(i);
        values += "," + std::to_string(i) + ".5";
    }
    wide += "\na,2022.50,0,,mf_prevalence" + values + "\n";
    write_gzip(projection / "ntdmc.csv.gz", wide);

    // mf surveys in 2020 and 2022; rows of another sex, age or measure are
    // not the site's probabilities.
    write_gzip(projection / "summary.csv.gz",
               "scenario,year,sex,age_start,age_end,measure,statistic,value\n"
               "a,2020.50,male,0,,mf_prevalence,prob_below_1pct,0.3\n"
               "a,2020.50,both,0,,mf_prevalence,prob_below_1pct,0.4\n"
               "a,2020.50,both,0,,mf_prevalence,prob_stays_below_1pct,0.2\n"
               "a,2020.50,both,5,10,mf_prevalence,prob_below_1pct,0.7\n"
               "a,2022.50,both,0,,mf_prevalence,prob_below_1pct,0.95\n"
               "a,2022.50,both,0,,mf_prevalence,prob_stays_below_1pct,0.9\n"
               "a,2022.50,both,0,,worm_prevalence,prob_below_1pct,0.1\n"
               "a,,both,0,,mf_prevalence,first_year_90pct_below_1pct,2022.50\n");

    // TAS passes: 2021 all ten draws, 2022 eight (a dip; the pre-TAS that
    // every draw passes then is no TAS), 2023 nine, 2024 nine of the ten
    // draws, draw 9 holding none that year.
    for (int i = 0; i < 10; ++i) {
        std::string tas =
            "scenario,year,survey,test,age_start,age_end,eligible,tested,positive,"
            "cutoff,passed\n";
        const auto row = [&](const char* year, const char* survey, bool passed) {
            tas += std::string("a,") + year + "," + survey + ",antigen,6,8,50,50,0,0," +
                   (passed ? "1" : "0") + "\n";
        };
        row("2021.50", "tas", true);
        row("2022.50", "pretas", true);
        row("2022.50", "tas", i < 8);
        row("2023.50", "tas", i != 9);
        if (i != 9) row("2024.50", "tas", true);
        std::ofstream(projection / "a" / ("draw_" + std::to_string(i) + ".tas.csv")) << tas;
    }

    SiteOutcome outcome;
    outcome.id = "S1";
    outcome.done = true;
    write_site_tables(marker, outcome);
    const fs::path site = marker.site_dir("S1");

    const std::string own_wide = gunzip(site / "ntdmc.csv.gz");
    EXPECT_EQ(own_wide, "iu_id," + wide.substr(0, wide.find('\n') + 1) + "S1," +
                            wide.substr(wide.find('\n') + 1));
    std::string long_form = "iu_id,scenario,year_id,age_start,age_end,measure,draw,value\n";
    for (int i = 0; i < 10; ++i)
        long_form +=
            "S1,a,2022.50,0,,mf_prevalence," + std::to_string(i) + "," + std::to_string(i) + ".5\n";
    EXPECT_EQ(gunzip(site / "long.csv.gz"), long_form);

    EXPECT_EQ(read_text(site / "elimination.csv"),
              "iu_id,scenario,year,prob_mf_below_1pct,prob_mf_stays_below_1pct,prob_tas_passed\n"
              "S1,a,2020.50,0.4,0.2,\n"
              "S1,a,2021.50,,,1\n"
              "S1,a,2022.50,0.95,0.9,0.8\n"
              "S1,a,2023.50,,,0.9\n"
              "S1,a,2024.50,,,0.9\n");
    EXPECT_EQ(read_text(site / "elimination_years.csv"),
              "iu_id,scenario,year_90pct_mf_below_1pct,year_90pct_tas_passed\n"
              "S1,a,2022.50,2023.50\n");
}

}  // namespace
}  // namespace kes
