#pragma once
// What a kesmodel command asks for, as a plain record (the command line of
// programs/kesmodel fills it in), with the text forms of its months and seeds
// that ensembles and saved states read and print too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/overrides.h"

namespace kes {

// A month of the calendar as given on the command line: YEAR or YEAR/MONTH
// (January when the month is left out).
struct YearMonth {
    int year = 0;
    int month = 1;  // 1..12
    // 12 * year + month - 1, the month number of the input files.
    int absolute() const { return 12 * year + month - 1; }
};

// Reads YEAR[/MONTH] (a year 0 to 9999, a month 1 to 12). Returns "" or the
// reason it is not such a month.
std::string parse_year_month(const std::string& text, YearMonth& when);

// "2000/01".
std::string year_month_text(int absolute_month);

struct ModelOptions {
    std::string run_name = "test";     // the run as given; "test" without one
    std::vector<std::string> ignored;  // further arguments: ignored, as they always were
    // --seed N: the seed of the random stream, overriding kes_seed.dat; N is
    // kept as its 32-bit pattern (4294967295 and -1 are the same seed).
    std::optional<std::int32_t> seed;
    std::string out;     // --out NAME: outputs NAME.kof and NAME.dko; empty: from the run name
    bool check = false;  // --check: read and check the input, list what is wrong, run nothing
    // --set NAME=VALUE, in the order given: values of the input files set by
    // name (input/overrides.h), in every run of an ensemble.
    std::vector<Override> overrides;

    // --save-state YEAR[/MONTH] FILE: the whole state of the run at the end of
    // that month's work saved to FILE.
    std::optional<YearMonth> save_at;
    std::string save_file;
    // --resume FILE: the run goes on from the state saved in FILE.
    std::string resume;
    bool saves_or_resumes() const { return save_at.has_value() || !resume.empty(); }
    // --future-seed YEAR[/MONTH] SEED: from the end of that month's work the
    // stream starts afresh from SEED (Model::future).
    std::optional<YearMonth> future_at;
    std::int32_t future_seed = 0;

    // An ensemble (--draws R or --seeds FILE): R draws of each run. Then
    // `runs` holds every run given (the run name and the arguments after it),
    // --seed is the base seed S and --out the ensemble's folder.
    std::vector<std::string> runs;
    std::size_t draws = 0;   // --draws R; 0 with --seeds: every seed of the file
    std::string seeds_file;  // --seeds FILE
    unsigned jobs = 0;       // --jobs N; 0: one worker per core
    bool force = false;      // --force: replace the ensemble in the folder
    bool quiet = false;      // --quiet: no progress on standard error
    bool progress = false;   // --progress: progress on standard error even when it is no terminal
    bool task_list = false;  // --task-list: prepare the folder and tasks.txt, run nothing
    std::string tables;      // --tables LIST (tables/table_choice.h); empty: the default
    // --branch-at YEAR[/MONTH]: each draw simulated once to the end of that
    // month, the runs after the first going on from its state.
    std::optional<YearMonth> branch_at;
    // Scenarios made by overrides (ensemble/scenarios.h): --sweep FILE.csv,
    // or --grid NAME=V1,V2,... (repeated: every combination).
    std::string sweep_file;
    std::vector<std::string> grid;
    // The draws' parameter sets (ensemble/parameter_sets.h): --parameter-sets
    // FILE.csv, or --sample N --prior FILE.
    std::string parameter_sets_file;
    std::size_t sample = 0;
    std::string prior_file;
    // --batch-of DIR --tasks FIRST-LAST: a line of a task list in batches,
    // those tasks of the ensemble in DIR (ensemble/task_batch.h).
    std::string batch_of;
    std::string batch_tasks;
    // --draws-per-task K of --task-list; 0: as many as take a task about a
    // minute (one draw timed).
    std::size_t draws_per_task = 0;
    // --continue DIR: the ensemble in DIR goes on; runs and --draws, when
    // given, must make the ensemble that is there.
    std::string continue_dir;
    bool ensemble() const {
        return draws > 0 || !seeds_file.empty() || !parameter_sets_file.empty() || sample > 0 ||
               !continue_dir.empty();
    }
    // A calibration (calibration/calibration.h): --calibrate DATA.csv with
    // --prior FILE, rounds of --particles N until --target-ess E or --budget
    // M particles; --seed is its S, --out its folder.
    std::string calibrate;
    std::size_t particles = 1000;
    double target_ess = 1000.0;
    std::size_t budget = 10000;
    // On a cluster (calibration/calibration_tasks.h): --calibrate ...
    // --task-list with --task-particles K a line; --calibrate-next DIR
    // between the rounds; --calibration-task DIR ROUND BATCH, a line.
    std::size_t task_particles = 25;
    std::string calibrate_next;
    std::string calibration_task;
    std::size_t task_round = 0;
    std::size_t task_batch = 0;
    // --draws R --from-calibration DIR: the ensemble's draws are particles
    // of the calibration in DIR, drawn by weight, each going on from its own
    // history (calibration/projection.h).
    std::string from_calibration;
    // --draw-of DIR: the run is a draw of the ensemble prepared in DIR (a
    // line of its task list), run from the copies of the input in the folder.
    std::string draw_of;
    // Many sites (sites/sites_command.h): --sites TABLE.csv with --scenarios
    // FILE.csv, each site calibrated and projected under every scenario into
    // one folder; --site-of DIR: one site of that folder (a line of its task
    // list), the run name its id.
    std::string sites;
    std::string future_scenarios;
    std::string site_of;
};

// A seed as --seed and a seeds file take it: a decimal integer, not 0,
// within -2147483648 .. 4294967295, stored as its 32-bit pattern (so that
// 4294967295 is the seed -1). `seed` is set only when the text is a seed.
enum class SeedText { seed, not_whole, out_of_range, zero };
SeedText read_seed(const std::string& text, std::int32_t& seed);

// read_seed for --seed: "" or the reason the text cannot be a seed.
std::string parse_seed(const std::string& text, std::int32_t& seed);

}  // namespace kes
