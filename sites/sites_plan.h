#pragma once
// A sites run, decided before anything is written: every site of the sites
// table (sites/site_table.h) with the runs it is made of, every future
// scenario (sites/future_scenarios.h) made for every site, all of them read
// and checked as the readers check any input, so that a mistake anywhere
// stops the whole before a file is written.
//
// A site's runs are files of its own folder's input/, under the names they
// are read by:
//   history.kif          the base run with the site's rounds (its mda cell),
//                        the run its calibration fits to its data
//   <scenario>.kif       per future scenario: the history's rounds before the
//                        scenario's start, then the scenario's rounds and
//                        vector control; the same as the history up to the
//                        last survey of the data, from which it is projected
//   the parameter and drug files of the base run, read by every run of the
//   site in place of the files the run-control files name;
//   data.csv             the survey data (a baseline made into one survey)
//   priors.txt           the priors of the calibration
// The values set by name (population and the table's field columns) are not
// written into the files: each run of the site sets them, as --set does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/overrides.h"
#include "tables/table_choice.h"

namespace kes {

// What a sites run is asked for (the command line).
struct SitesOptions {
    std::string table_file;     // --sites TABLE.csv
    std::string scenario_file;  // --scenarios FILE.csv
    std::string prior_file;     // --prior FILE, for the sites without their own
    std::string out;            // the folder; empty: the table's base name + ".sites"
    std::size_t draws = 0;      // R projected draws per scenario and site
    std::size_t particles = 1000;
    double target_ess = 1000.0;
    std::size_t budget = 10000;
    std::int64_t seed = 1;  // S, from which each site's seed is made
    unsigned jobs = 0;      // worker threads of each site; 0: every core
    bool force = false;
    bool quiet = false;
    bool progress = false;
    bool task_list = false;  // prepare the folder and tasks.txt, run nothing
    std::string program;     // absolute path of kesmodel, for the task list
};

// The names of a site's files in its input/.
inline constexpr const char* kHistoryFile = "history.kif";
inline constexpr const char* kDataFile = "data.csv";
inline constexpr const char* kPriorFile = "priors.txt";

struct SitePlan {
    std::string id;
    int line = 0;           // of the sites table
    std::int32_t seed = 0;  // S of its calibration and projections
    std::vector<Override> overrides;
    std::string parameter_name, drug_name;  // the copies' names in input/
    std::vector<InputBytes> inputs;         // the files of input/, by their names there
};

struct SitesPlan {
    std::filesystem::path dir;
    SitesOptions options;
    std::string table_bytes, scenario_bytes, prior_bytes;  // the files as read
    std::vector<std::string> scenarios;                    // the future scenarios' names
    std::vector<SitePlan> sites;                           // in the table's order
};

// The folder of a sites run: `out`, or the table's base name + ".sites".
std::string sites_folder(const SitesOptions& options);

// A site's seed: from S and its id (FNV-1a of the id's bytes, xor-ed with S
// and mixed by SplitMix64, folded to a positive 31-bit number as an
// ensemble's seeds are), so that a site's results do not depend on where it
// stands in the table, nor on the other sites.
std::int32_t site_seed(std::int64_t base, const std::string& id);

// Reads and checks the table, the scenarios, the priors and every site's
// runs. Throws Fatal naming the file, line and column (and the site) of the
// first fault.
SitesPlan plan_sites(const SitesOptions& options);

// The drug of a round as a site's table or a scenario writes it: empty (the
// first drug), its number, or its name as the drug file gives it, or the
// short name in parentheses at the end of that (IDA of "ivermectin + DEC +
// albendazole (IDA)"), in any case. 0 when it names none.
int drug_number(const DrugTable& drugs, const std::string& text);

}  // namespace kes
