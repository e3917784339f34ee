// Many sites as processes: the sites example made small (four sites of 200
// persons from 1960, few particles and draws) runs with one command; a site that fails
// is named with its reason and the others finish; each site's rows of the
// combined tables are those of its own calibration and projection run alone;
// the task lines of --task-list, run one by one from anywhere, and kesreport
// --sites give the same files; a table that cannot be used is refused before
// anything is written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/process.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_process;
using test::ScratchDir;
using test::write_file;

const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const std::string kReport = std::string(KES_BIN_DIR) + "/kesreport";
const fs::path kExample = fs::path(KES_SOURCE_DIR) / "examples/sites";

// Three sites of the example (a baseline, a site with its data file of two
// surveys, a late start), and one of nobody, which cannot be calibrated.
const char* const kTable =
    "iu_id,run,population,data,baseline_prevalence,baseline_examined,baseline_year,"
    "baseline_month,mda,start_year\n"
    "KT002,sites.kif,200,,0.18,200,2015,7,2016/10:0.67:DA;2018/10:0.66:DA;2020/10:0.6:DA,1960\n"
    "KT015,sites.kif,200,data/KT015.csv,,,,,2011/10:0.73:DA;2015/10:0.77:DA;2019/10:0.8:IDA,"
    "1960\n"
    "EMPTY,sites.kif,0,,0.05,200,2010,7,none,1960\n"
    "KT004,sites.kif,200,,0.195,500,2017,7,2020/10:0.63:DA,1960\n";

const std::vector<std::string> kSettings = {"--particles", "20", "--target-ess", "20",
                                            "--budget",    "40", "--draws",      "3",
                                            "--jobs",      "3",  "--quiet"};

void copy_example(const fs::path& dir) {
    for (const char* f :
         {"sites.kif", "sites_parameters.txt", "sites_drugs.txt", "scenarios.csv", "priors.txt"})
        fs::copy_file(kExample / f, dir / f);
    fs::create_directory(dir / "data");
    fs::copy_file(kExample / "data/KT015.csv", dir / "data/KT015.csv");
    write_file(dir / "sites.csv", kTable);
}

std::vector<std::string> sites_args(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--sites", "sites.csv",  "--scenarios", "scenarios.csv",
                                  "--prior", "priors.txt", "--out",       out};
    a.insert(a.end(), kSettings.begin(), kSettings.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::string gunzip(const fs::path& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return "(cannot open " + path.string() + ")";
    std::string text;
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    gzclose(in);
    return text;
}

std::string after_header(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The lines of `text` that begin with `prefix`.
std::string lines_of(const std::string& text, const std::string& prefix) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at + 1);
        if (line.compare(0, prefix.size(), prefix) == 0) out += line;
        at = end + 1;
    }
    return out;
}

// Every file of a folder but the locks, by its path in it.
std::vector<std::string> files_of(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != ".kestoran.lock")
            files.push_back(fs::relative(e.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SitesCommand, EachSiteRunsAloneAndTheFailingOneIsNamed) {
    ScratchDir dir;
    copy_example(dir.path());
    const test::ProcessResult r = run_process(kModel, sites_args("one"), dir.path());
    // The site of nobody fails; the others finish, and the tables hold them.
    EXPECT_EQ(r.exit_status, 1) << r.output << r.errors;
    EXPECT_NE(r.output.find("site EMPTY failed: no particle of the first round reproduces"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("3 of 4 sites done"), std::string::npos) << r.output;
    const fs::path one = dir / "one";
    const std::string status = read_file(one / "status.csv");
    for (const char* site : {"KT002,done,", "KT015,done,", "KT004,done,", "EMPTY,failed,"})
        EXPECT_NE(status.find(site), std::string::npos) << status;
    EXPECT_NE(status.find("no particle of the first round"), std::string::npos) << status;

    // The combined tables are the sites' own, one after the other in the
    // table's order, without the failed one.
    const std::string wide = gunzip(one / "ntdmc.csv.gz");
    std::string header;
    std::string rows;
    for (const char* site : {"KT002", "KT015", "KT004"}) {
        const std::string own = gunzip(one / "sites" / site / "ntdmc.csv.gz");
        header = own.substr(0, own.find('\n') + 1);
        rows += after_header(own);
        EXPECT_FALSE(after_header(own).empty()) << site;
    }
    EXPECT_EQ(header.substr(0, 66),
              "iu_id,scenario,year_id,age_start,age_end,measure,draw_0,draw_1,dra");
    EXPECT_TRUE(wide == header + rows);
    EXPECT_EQ(lines_of(wide, "EMPTY,"), "");
    const std::string long_form = gunzip(one / "long.csv.gz");
    EXPECT_EQ(long_form.substr(0, long_form.find('\n')),
              "iu_id,scenario,year_id,age_start,age_end,measure,draw,value");
    // Three draws: every value of the wide table is a row of the long one.
    EXPECT_EQ(std::count(long_form.begin(), long_form.end(), '\n') - 1,
              3 * (std::count(wide.begin(), wide.end(), '\n') - 1));
    const std::string years = read_file(one / "elimination_years.csv");
    EXPECT_EQ(std::count(years.begin(), years.end(), '\n'), 1 + 3 * 4) << years;

    // KT015's rows are those of its own calibration and projection, run
    // alone with its seed and values from its folder's files.
    const fs::path input = one / "sites/KT015/input";
    // Its seed and values set by name, from its record.
    std::string seed;
    std::vector<std::string> sets;
    {
        std::istringstream record(read_file(one / "sites/KT015/kesmodel-site.txt"));
        for (std::string line; std::getline(record, line);) {
            if (line.starts_with("seed ")) seed = line.substr(5);
            if (line.starts_with("set ")) sets.insert(sets.end(), {"--set", line.substr(4)});
        }
    }
    ASSERT_FALSE(seed.empty());
    const fs::path alone = dir / "alone";
    std::vector<std::string> cal = {"--calibrate", "data.csv", "--prior", "priors.txt",
                                    "--seed",      seed,       "--out",   (alone / "cal").string()};
    cal.insert(cal.end(), sets.begin(), sets.end());
    cal.insert(cal.end(), kSettings.begin(), kSettings.end());
    cal.erase(std::find(cal.begin(), cal.end(), "--draws"),
              std::find(cal.begin(), cal.end(), "--jobs"));
    cal.push_back("history");
    test::ProcessResult c = run_process(kModel, cal, input);
    ASSERT_EQ(c.exit_status, 0) << c.output << c.errors;
    EXPECT_TRUE(read_file(alone / "cal/posterior.csv") ==
                read_file(one / "sites/KT015/calibration/posterior.csv"));
    std::vector<std::string> projection = {"--draws",
                                           "3",
                                           "--from-calibration",
                                           (alone / "cal").string(),
                                           "--seed",
                                           seed,
                                           "--quiet",
                                           "--out",
                                           (alone / "projection").string()};
    projection.insert(projection.end(), sets.begin(), sets.end());
    projection.insert(projection.end(), {"continue", "ida", "stop", "vc"});
    c = run_process(kModel, projection, input);
    ASSERT_EQ(c.exit_status, 0) << c.output << c.errors;
    std::string expected;
    const std::string own = after_header(gunzip(alone / "projection/ntdmc.csv.gz"));
    for (std::size_t p = 0; p < own.size();) {
        const std::size_t end = own.find('\n', p);
        expected += "KT015," + own.substr(p, end - p + 1);
        p = end + 1;
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(lines_of(wide, "KT015,") == expected);

    // The folder's task lines, run one by one from another folder, and the
    // tables gathered: the same files (the same folder, made again).
    fs::rename(one, dir / "first");
    const test::ProcessResult prepared =
        run_process(kModel, sites_args((dir / "one").string(), {"--task-list"}), dir.path());
    ASSERT_EQ(prepared.exit_status, 0) << prepared.output << prepared.errors;
    const std::string tasks = read_file(one / "tasks.txt");
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), '\n'), 4);
    const test::ProcessResult ran =
        run_process("/bin/bash",
                    {"-c",
                     "while IFS= read -r line; do SLURM_CPUS_PER_TASK=2 bash -c "
                     "\"$line\" || echo failed; done < '" +
                         (one / "tasks.txt").string() + "'"},
                    "/");
    EXPECT_NE(ran.output.find("site EMPTY failed"), std::string::npos) << ran.output;
    const test::ProcessResult gathered = run_process(kReport, {"--sites", one.string()}, "/");
    EXPECT_EQ(gathered.exit_status, 1) << gathered.output;
    std::vector<std::string> made = files_of(one);
    made.erase(std::remove(made.begin(), made.end(), "tasks.txt"), made.end());
    ASSERT_EQ(made, files_of(dir / "first"));
    for (const std::string& f : made)
        EXPECT_TRUE(read_file(one / f) == read_file(dir / "first" / f)) << f;

    // A folder that holds a sites run is replaced only with --force.
    const test::ProcessResult again = run_process(kModel, sites_args("one"), dir.path());
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.output.find("already holds files"), std::string::npos) << again.output;
}

TEST(SitesCommand, ABadTableIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    copy_example(dir.path());
    write_file(dir / "sites.csv",
               "iu_id,run,population,baseline_prevalence,baseline_examined,baseline_year,"
               "baseline_month,mda\n"
               "KT001,sites.kif,200,0.05,200,2010,7,2011/10:0.6:DA\n"
               "KT002,sites.kif,200,0.05,200,2010,7,2011/10:0.6:ALB\n");
    const test::ProcessResult r = run_process(kModel, sites_args("out"), dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("sites.csv:3: column 8 (mda): round 1 (2011/10): \"ALB\" is no drug "
                            "of"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "out"));
    // Options that a sites run does not take.
    const test::ProcessResult s = run_process(
        kModel, {"--sites", "sites.csv", "--draws", "4", "--prior", "priors.txt"}, dir.path());
    EXPECT_EQ(s.exit_status, 1);
    EXPECT_NE(s.output.find("give --scenarios FILE.csv"), std::string::npos) << s.output;
}

}  // namespace
}  // namespace kes
