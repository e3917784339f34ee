/*
 * Turns the arguments of kesmodel into filled-in options, or into one printed reason and exit
 * status 1. Options are first declared on a CLI11 app, bound either to fields of the result or to
 * local texts; the parse fills these, then the local texts are converted and a chain of checks
 * decides which options go together. The order of the chain matters: steps of a calibration, sites
 * and calibrations return early, and the checks after them rely on those modes being gone. What
 * follows the run name ends up as further runs of an ensemble or stays in the list of ignored
 * arguments.
 */
#include "programs/kesmodel/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ensemble/task_batch.h"
#include "programs/command_line.h"
#include "system/fatal.h"
#include "system/version.h"
#include "tables/table_choice.h"

namespace kes {
namespace {

constexpr const char* kDescription =
    "KESTORAN simulator: one stochastic run of lymphatic filariasis transmission\n"
    "and control in one community. Reads the run-control file RUN.kif (RUN as\n"
    "given when its last part has an extension), the parameter and drug files\n"
    "that it names and the seed file kes_seed.dat; writes the crude output file\n"
    "RUN.kof and, when the run-control file asks for it, RUN.dko.\n";

// The option names here are plain text, not tied to the declarations below, so an option that is
// renamed there has to be changed here by hand too.
constexpr const char* kExample =
    "Example, in the folder examples/:\n"
    "  kesmodel --check test                 check test.kif and the two files it names\n"
    "  kesmodel --seed 42 --out trial test   run test.kif with seed 42 into trial.kof\n"
    "  kesreport trial 0                     its summary table, trial.prn\n"
    "An ensemble, in the folder examples/mda/:\n"
    "  kesmodel --draws 200 mda mda_vc       200 draws of each run on every core, into\n"
    "                                        mda.ensemble/ with summary.csv and\n"
    "                                        ntdmc.csv.gz (docs/tables.md)\n"
    "  kesmodel --draws 200 --branch-at 2000 mda mda_vc\n"
    "                                        the same draws, each simulated to January\n"
    "                                        2000 once and both runs going on from there\n"
    "A saved state, in the folder examples/mda/:\n"
    "  kesmodel --save-state 2000 mda2000.kst mda      the state of January 2000 saved\n"
    "  kesmodel --resume mda2000.kst mda_vc            mda_vc.kof, going on from it";

}  // namespace

// When done is set, the caller has an exit status to end with and the options may be only partly
// filled. Otherwise the options have passed the checks of their mode. Checks run one after another
// and the first that fails is the one reported, so a command line with two conflicts shows only
// the earlier one.
ModelCommandLine parse_model_command_line(int argc, const char* const* argv, std::FILE* out) {
    ModelCommandLine result;
    // CLI11 writes through references into these fields during the parse, so result has to outlive
    // the parse and must not be moved or replaced between the declarations and parse_or_answer.
    ModelOptions& o = result.options;

    CLI::App app(kDescription, "kesmodel");
    app.set_version_flag("--version", std::string("kesmodel ") + kVersion);
    app.footer(kExample);
    // The help texts below are broken into lines by hand to fit beside a left column of this
    // width; a wider column pushes them to the right.
    app.get_formatter()->column_width(28);

    // The name goes to a local first and is copied to the options only when it was given, so the
    // options keep their own default otherwise.
    std::string run_name;
    app.add_option("run", run_name, "the run (default: test, that is test.kif)")->type_name("");
    // Arguments after the run name have never meant anything: they are kept
    // apart from unknown options, which are refused, and reported as ignored.
    app.allow_extras();

    // The seed is kept as text because its range spans both the signed and the unsigned 32-bit
    // numbers; parse_seed folds them into one int32, which a plain integer option would not do.
    std::string seed_text;
    app.add_option("--seed", seed_text,
                   "seed of the random stream, in place of kes_seed.dat: a\n"
                   "non-zero 32-bit integer, -2147483648 to 4294967295 (the\n"
                   "same 32 bits, the same seed: 4294967295 is -1); of an\n"
                   "ensemble: the S its seeds come from")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // Only the message of parse_seed matters here: CLI11 takes an empty string as
                // accepted and anything else as the reason to refuse. The parsed value is dropped
                // and worked out again after the parse.
                std::int32_t seed = 0;
                return parse_seed(text, seed);
            },
            "", "seed"));
    app.add_option("--out", o.out,
                   "name of the outputs: NAME.kof and NAME.dko; of an\n"
                   "ensemble: its folder (default: RUN.ensemble)")
        ->type_name("NAME");
    std::vector<std::string> set_texts;
    // A vector option would by default go on taking the arguments after it. With
    // allow_extra_args(false) each --set takes one value, so in "--set n_rounds=3 mda" the word
    // mda is still the run name. TakeAll gathers the values of repeated --set options in the order
    // given.
    app.add_option("--set", set_texts,
                   "set a value of the input files by its name, as if the file\n"
                   "held VALUE there (docs/input-reference.md, Names):\n"
                   "--set round_coverage=0.8 --set worm_lifespan_dist.mean=8;\n"
                   "round_coverage[2]: round 2 only; repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--check", o.check,
                 "check the input files: list every error and warning, run\n"
                 "and write nothing; exit status 1 when there is an error");

    // Saved states: one run's state at a month, and runs that go on from it.
    const char* const state_group = "Saved states";
    // A pair makes the option take exactly two arguments: in "--save-state 2000 mda2000.kst mda"
    // the first two fill the pair and mda is left for the run. The month has no validator here and
    // is parsed after the command line.
    std::pair<std::string, std::string> save_args;
    app.add_option("--save-state", save_args,
                   "save the whole state of the run at the end of that month's\n"
                   "work (January when no month is given) to FILE")
        ->type_name("YEAR[/MONTH] FILE")
        ->group(state_group);
    app.add_option("--resume", o.resume,
                   "go on from the state saved in FILE, with the settings of\n"
                   "the run from there on (those before must be the same)")
        ->type_name("FILE")
        ->group(state_group);
    // Month and seed arrive as two texts and are checked after the parse, where the refusal can
    // name the option.
    std::pair<std::string, std::string> future_args;
    app.add_option("--future-seed", future_args,
                   "from the end of that month's work, the random stream starts\n"
                   "afresh from SEED (as --seed takes it): a future of the run's\n"
                   "own after a history shared with others (a projection's draw)")
        ->type_name("YEAR[/MONTH] SEED")
        ->group(state_group);

    // Ensembles: R draws of each run given, draw i of every run with seed s_i.
    const char* const ensemble_group = "Ensembles (kesmodel --draws R [options] run [run ...])";
    // The range starts at 1, so --draws 0 is refused during the parse and the later tests can read
    // o.draws == 0 as "not given".
    app.add_option("--draws", o.draws, "R draws of each run, into one ensemble folder")
        ->type_name("R")
        ->check(whole_number_in(1, 10000000))
        ->group(ensemble_group);
    app.add_option("--seeds", o.seeds_file,
                   "the draws' seeds, one a line, each as --seed takes it: the\n"
                   "first R, or all without --draws (default: from --seed S,\n"
                   "S = 1)")
        ->type_name("FILE")
        ->group(ensemble_group);
    app.add_option("--jobs", o.jobs,
                   "worker threads (default: one per core; never more than the\n"
                   "cores, nor than the memory the process may use holds)")
        ->type_name("N")
        ->check(whole_number_in(1, 4096))
        ->group(ensemble_group);
    app.add_flag("--force", o.force, "replace the ensemble already in the folder")
        ->group(ensemble_group);
    // Without a group, this flag and --progress are listed among the general options in the help,
    // not under ensembles.
    app.add_flag("--quiet", o.quiet, "no progress on standard error");
    app.add_flag("--progress", o.progress,
                 "progress on standard error even when it is not a terminal\n"
                 "(by default, on a terminal only): a line every 5 s");
    // The month stays text until after the parse; an empty text then means that no branch month
    // was given.
    std::string branch_text;
    app.add_option("--branch-at", branch_text,
                   "simulate each draw once to the end of that month, and the\n"
                   "runs after the first from its state (the same bytes)")
        ->type_name("YEAR[/MONTH]")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The parsed month is dropped; only the message counts, as with --seed.
                YearMonth when;
                return parse_year_month(text, when);
            },
            "", "month"))
        ->group(ensemble_group);
    app.add_option("--sweep", o.sweep_file,
                   "scenarios from a CSV file: a column `scenario` (their\n"
                   "names), a column per field set by name; one row a scenario\n"
                   "of each run, an empty cell keeping the run's value")
        ->type_name("FILE")
        ->group(ensemble_group);
    // No delimiter is set, so the commas stay inside the value: "round_coverage=0.5,0.65,0.8"
    // arrives as one entry of o.grid, and a second --grid adds a second entry. As with --set, a
    // run name after the value is not swallowed.
    app.add_option("--grid", o.grid,
                   "scenarios of every combination of the values given: --grid\n"
                   "round_coverage=0.5,0.65,0.8 --grid n_rounds=3,5,7 (nine)")
        ->type_name("NAME=V1,V2,...")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(ensemble_group);
    // The adjacent literals are joined into one before the first +, and the std::string in the
    // middle is what makes the additions possible. The default shown comes from the constant, so
    // the help follows a change of it.
    app.add_option("--tables", o.tables,
                   "the tables written when the draws are done: a list of\n"
                   "draws, cells, ntdmc, summary, each with .gz for its\n"
                   "compressed form; all; none (default: " +
                       std::string(kDefaultTables) + ")")
        ->type_name("LIST")
        ->check(table_list())
        ->group(ensemble_group);
    app.add_option("--parameter-sets", o.parameter_sets_file,
                   "the draws' parameter sets from a CSV file: row i the values\n"
                   "of draw i of every scenario, a column per field (and seed,\n"
                   "the draw's seed, if wanted); the draws default to the rows")
        ->type_name("FILE")
        ->group(ensemble_group);
    app.add_option("--sample", o.sample,
                   "N parameter sets by Latin hypercube sampling of the priors\n"
                   "of --prior FILE, from the seed S; N draws")
        ->type_name("N")
        ->check(whole_number_in(1, 10000000))
        ->group(ensemble_group);
    // One option serves --sample, --calibrate and --sites, so whether it is required or out of
    // place is decided in the checks of each mode, not here.
    app.add_option("--prior", o.prior_file,
                   "the priors of --sample or --calibrate, a line per field:\n"
                   "NAME DISTRIBUTION PARAMETERS (uniform, log_uniform, normal,\n"
                   "truncated_normal, beta, gamma, fixed; docs/scenarios.md)")
        ->type_name("FILE")
        ->group(ensemble_group);
    app.add_flag("--task-list", o.task_list,
                 "prepare the folder and write DIR/tasks.txt, one command\n"
                 "line per draw for GNU parallel or a job array; run nothing\n"
                 "(with --calibrate: a line per batch of a round's particles)")
        ->group(ensemble_group);
    app.add_option("--continue", o.continue_dir,
                   "go on with the ensemble in DIR that was stopped part-way:\n"
                   "its draws not finished are run from its copies of the\n"
                   "input, then the tables are written (as the folder's marker\n"
                   "names them, or --tables)")
        ->type_name("DIR")
        ->group(ensemble_group);
    // Calibration: a run fitted to a site's surveys, and projections from it.
    const char* const calibration_group =
        "Calibration (kesmodel --calibrate DATA.csv --prior FILE [options] run)";
    app.add_option("--calibrate", o.calibrate,
                   "fit the run to the surveys of DATA.csv (year, month,\n"
                   "age_start, age_end, sex, measure, examined, positive):\n"
                   "the posterior of the fields --prior FILE makes vary, into\n"
                   "the folder --out DIR (default: RUN.calibration)")
        ->type_name("DATA.csv")
        ->group(calibration_group);
    // The default in the help is typed text, not read from o.particles, so a change of the field's
    // default needs a change here. The same holds for --target-ess, --budget and --task-particles.
    app.add_option("--particles", o.particles,
                   "particles a round (default 1000): one simulated history\n"
                   "each, to the data's last survey")
        ->type_name("N")
        ->check(whole_number_in(1, 10000000))
        ->group(calibration_group);
    app.add_option("--target-ess", o.target_ess,
                   "the effective sample size that ends the rounds (default\n"
                   "1000)")
        ->type_name("E")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                // Fractions and exponents are accepted, so 1e3 passes as 1000. The whole text must
                // be used up: "1000x" stops at the x, res.ptr is not end, and it is refused.
                double value = 0.0;
                const char* end = text.data() + text.size();
                const auto res = std::from_chars(text.data(), end, value);
                // Written as !(value > 0.0) and not as value <= 0.0, because from_chars reads
                // "nan" and every comparison with NaN is false; this form refuses it. It also
                // reads "inf", which is above 0, so the isfinite test is needed as well.
                if (res.ec != std::errc() || res.ptr != end || !(value > 0.0) ||
                    !std::isfinite(value))
                    return "\"" + text + "\" is not a number above 0";
                return "";
            },
            "", "number"))
        ->group(calibration_group);
    app.add_option("--budget", o.budget, "particles simulated at most, all rounds (default 10000)")
        ->type_name("M")
        ->check(whole_number_in(1, 100000000))
        ->group(calibration_group);
    app.add_option("--task-particles", o.task_particles,
                   "with --task-list: particles a line of the task list runs\n"
                   "(default 25)")
        ->type_name("K")
        ->check(whole_number_in(1, 10000000))
        ->group(calibration_group);
    app.add_option("--calibrate-next", o.calibrate_next,
                   "a calibration of --task-list in DIR: its round's results\n"
                   "taken in, then the next round's tasks.txt, or the\n"
                   "calibration written (and tasks.txt removed)")
        ->type_name("DIR")
        ->group(calibration_group);
    // A tuple makes the option take three arguments, the folder and two numbers; the conversion of
    // the numbers is left to CLI11. They are copied to the options after the parse.
    std::tuple<std::string, std::size_t, std::size_t> task_args;
    app.add_option("--calibration-task", task_args,
                   "a line of a calibration's task list: batch BATCH of round\n"
                   "ROUND of the calibration in DIR")
        ->type_name("DIR ROUND BATCH")
        ->group(calibration_group);
    app.add_option("--from-calibration", o.from_calibration,
                   "with --draws R: the draws are R particles of the\n"
                   "calibration in DIR drawn by weight, each run's history\n"
                   "that of its particle, going on from its last survey")
        ->type_name("DIR")
        ->group(calibration_group);
    // Declared after the calibration options but listed with the ensembles: CLI11 gathers the help
    // by group name, not by the place of the declaration.
    app.add_option("--draws-per-task", o.draws_per_task,
                   "with --task-list: K draws a line (default: as many as\n"
                   "take about a minute on the cores of a task, --jobs C or\n"
                   "SLURM_CPUS_PER_TASK, from one draw timed; 1: one draw a\n"
                   "line)")
        ->type_name("K")
        ->check(whole_number_in(1, 10000000))
        ->group(ensemble_group);
    app.add_option("--batch-of", o.batch_of,
                   "a line of a task list in batches: run --tasks FIRST-LAST of\n"
                   "the ensemble in DIR on the cores the task was given\n"
                   "(SLURM_CPUS_PER_TASK, else one; --jobs N)")
        ->type_name("DIR")
        ->group(ensemble_group);
    app.add_option("--tasks", o.batch_tasks,
                   "the tasks of --batch-of DIR, numbered from 1 as the lines of\n"
                   "a list of one draw a line")
        ->type_name("FIRST-LAST")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The range is only tried out here; o.batch_tasks keeps the text, and first and
                // last are dropped.
                std::size_t first = 0, last = 0;
                return parse_task_range(text, first, last);
            },
            "", "tasks"))
        ->group(ensemble_group);
    // Many sites: a table of sites, each calibrated and projected.
    const char* const sites_group =
        "Sites (kesmodel --sites TABLE.csv --scenarios FILE.csv --prior FILE --draws R)";
    app.add_option("--sites", o.sites,
                   "calibrate every site of TABLE.csv (iu_id, run, population,\n"
                   "data or baseline_prevalence, mda, fields; docs/sites.md) and\n"
                   "project R draws of each under every scenario, into the\n"
                   "folder --out DIR (default: TABLE.sites)")
        ->type_name("TABLE.csv")
        ->group(sites_group);
    app.add_option("--scenarios", o.future_scenarios,
                   "the future scenarios of --sites: a row each (scenario, from,\n"
                   "until, mda, coverage, drug, interval, vector_control, fields)")
        ->type_name("FILE.csv")
        ->group(sites_group);
    app.add_option("--site-of", o.site_of,
                   "a line of a sites task list: runs the site (the run argument,\n"
                   "its id) of the folder DIR, on SLURM_CPUS_PER_TASK workers\n"
                   "under Slurm; then kesreport --sites DIR gathers the tables")
        ->type_name("DIR")
        ->group(sites_group);
    app.add_option("--draw-of", o.draw_of,
                   "a line of a task list: the run (--out DIR/<scenario>/draw_<i>)\n"
                   "is a draw of the ensemble in DIR, from the copies of the\n"
                   "input there, with the seed of its draw in DIR/seeds.csv")
        ->type_name("DIR")
        ->group(ensemble_group);

    // Prints the reason and marks the result as ended, then returns a copy of it, so each check
    // can be written as "return refuse(...)". Calling it without the return would print the
    // refusal and let the parsing go on.
    const auto refuse = [&](const std::string& reason) {
        print_refusal(app, reason, out);
        result.done = true;
        result.exit_status = 1;
        return result;
    };
    // From here on the values with a validator are known to have passed it. The arguments after
    // the run name land in o.ignored, which an ensemble later empties into its list of runs.
    const ParseEnd end = parse_or_answer(app, argc, argv, out, o.ignored);
    if (end.done) {
        result.done = true;
        result.exit_status = end.exit_status;
        return result;
    }
    if (app.count("run") > 0) o.run_name = run_name;
    // The --set values are parsed in the order given, and the first bad one ends the loop with a
    // refusal.
    for (const std::string& text : set_texts) {
        try {
            o.overrides.push_back(parse_set_option(text));
        } catch (const Fatal& e) {
            const std::string why = e.what();
            // Cuts the newlines from the end of the message, since print_refusal adds its own. For
            // a message of newlines alone, find_last_not_of gives npos, npos + 1 wraps to 0 and
            // the reason is empty.
            return refuse(why.substr(0, why.find_last_not_of('\n') + 1));
        }
    }
    if (app.count("--seed") > 0) {
        std::int32_t seed = 0;
        // The returned message can be ignored because the validator of --seed has already accepted
        // this same text.
        parse_seed(seed_text, seed);
        o.seed = seed;
    }
    if (app.count("--save-state") > 0) {
        YearMonth when;
        const std::string why = parse_year_month(save_args.first, when);
        // parse_year_month returns an empty text on success. The option name is put in front
        // because the message comes from outside CLI11 and would not say which option it is about.
        if (!why.empty()) return refuse("--save-state: " + why);
        o.save_at = when;
        o.save_file = save_args.second;
    }
    if (app.count("--future-seed") > 0) {
        YearMonth when;
        std::string why = parse_year_month(future_args.first, when);
        if (!why.empty()) return refuse("--future-seed: " + why);
        // The seed is written straight into the options, but o.future_at is set only when both
        // parts are good; that field is what the later test goes by.
        why = parse_seed(future_args.second, o.future_seed);
        if (!why.empty()) return refuse("--future-seed: " + why);
        o.future_at = when;
    }
    if (!branch_text.empty()) {
        YearMonth when;
        // The validator of --branch-at has accepted this text, so the result is not tested again.
        parse_year_month(branch_text, when);
        o.branch_at = when;
    }
    if (o.quiet && o.progress)
        return refuse("--quiet and --progress ask for opposite things: give one of them");
    // --calibration-task is tested by its count because its arguments are copied into the options
    // only further down; o.calibration_task is still unfilled at this point. The other modes have
    // options bound directly to fields, which the parse has filled.
    if (o.future_at &&
        (o.ensemble() || o.check || !o.calibrate.empty() || !o.calibrate_next.empty() ||
         app.count("--calibration-task") > 0 || !o.batch_of.empty() || !o.from_calibration.empty()))
        return refuse(
            "--future-seed starts the stream of one run afresh: give it without --draws, "
            "--check, the options of calibrations and --batch-of (a projection gives each of "
            "its draws a future of its own)");
    if (app.count("--calibration-task") > 0) {
        o.calibration_task = std::get<0>(task_args);
        o.task_round = std::get<1>(task_args);
        o.task_batch = std::get<2>(task_args);
    }
    // Computed after the copy above, since it reads o.calibration_task.
    const bool calibration_step = !o.calibrate_next.empty() || !o.calibration_task.empty();
    // The last condition refuses the two steps given together; the others refuse a step combined
    // with a run, an ensemble, a check or a saved state.
    if (calibration_step &&
        (!o.calibrate.empty() || o.ensemble() || o.check || o.saves_or_resumes() ||
         !o.draw_of.empty() || (!o.calibrate_next.empty() && !o.calibration_task.empty())))
        return refuse(
            "--calibrate-next and --calibration-task take a calibration's folder alone: give "
            "one of them, without other work");
    // The checks below are skipped for a calibration step, including the one at the end that
    // refuses options such as --jobs outside ensembles.
    if (calibration_step) return result;
    // Needs both --calibrate and --task-list, so with only one of the two the option is still
    // refused.
    if (app.count("--task-particles") > 0 && (o.calibrate.empty() || !o.task_list))
        return refuse("--task-particles is an option of --calibrate with --task-list");
    // Both forms of the sites mode return inside this block, so --draws given with --sites does
    // not reach the ensemble checks and o.runs is not filled for it.
    if (!o.sites.empty() || !o.site_of.empty()) {
        const bool task = o.sites.empty();
        const char* mode = task ? "--site-of" : "--sites";
        if (!o.sites.empty() && !o.site_of.empty())
            return refuse(
                "--sites prepares a folder of sites, --site-of runs one of them: give "
                "one of them");
        // The options are tested by count, so one is refused even when its value equals the
        // default. The order of the list decides which is named when several are given. For --set
        // the reason goes on to say where a site's values come from.
        for (const char* option :
             {"--calibrate", "--from-calibration", "--check", "--save-state", "--resume",
              "--draw-of", "--sweep", "--grid", "--seeds", "--parameter-sets", "--sample",
              "--branch-at", "--tables", "--set", "--continue", "--task-particles",
              "--draws-per-task", "--batch-of", "--tasks"})
            if (app.count(option) > 0)
                return refuse(std::string(option) + " is no option of " + mode +
                              (std::string(option) == "--set"
                                   ? ": a site's values are set by the columns of its table"
                                   : ""));
        // --site-of takes its settings from the folder, so it refuses further options that --sites
        // accepts.
        if (task) {
            for (const char* option :
                 {"--draws", "--seed", "--out", "--force", "--task-list", "--prior", "--scenarios",
                  "--particles", "--target-ess", "--budget"})
                if (app.count(option) > 0)
                    return refuse(std::string(option) +
                                  " is no option of --site-of: the folder holds the settings "
                                  "of its sites");
            // The run argument carries the id of the site here. After "--" CLI11 takes everything
            // as positional, so an id that begins with a dash is not mistaken for an option.
            if (app.count("run") == 0)
                return refuse("--site-of DIR runs a site of the folder: give its id (-- IU_ID)");
            // Elsewhere an argument too many is only kept as ignored; here it is refused, because
            // a second id would otherwise go without being run.
            if (!o.ignored.empty())
                return refuse("--site-of runs one site: \"" + o.ignored.front() +
                              "\" is one too many");
            return result;
        }
        if (o.future_scenarios.empty())
            return refuse(
                "--sites projects every site under the future scenarios: give "
                "--scenarios FILE.csv");
        if (o.draws == 0)
            return refuse(
                "--sites projects every site: give --draws R, the draws of each "
                "scenario");
        // The first positional always fills "run", so this test also covers a command line with
        // several run names.
        if (app.count("run") > 0)
            return refuse("--sites takes the sites' runs from the table: \"" + o.run_name +
                          "\" is not needed");
        return result;
    }
    if (!o.future_scenarios.empty())
        return refuse("--scenarios gives the future scenarios of --sites TABLE.csv");
    // Returns at its end, so --jobs, --force, --task-list and --prior are accepted with
    // --calibrate although the last check of this function refuses them outside ensembles. That is
    // why the ensemble options it cannot take have a short list of their own here.
    if (!o.calibrate.empty()) {
        if (o.ensemble() || o.check || o.saves_or_resumes() || !o.draw_of.empty() ||
            !o.from_calibration.empty())
            return refuse(
                "--calibrate fits one run: give it without --draws, --check, --save-state, "
                "--resume, --draw-of and --from-calibration");
        if (o.prior_file.empty())
            return refuse("--calibrate needs the priors of the fields it fits: give --prior FILE");
        for (const char* option : {"--branch-at", "--sweep", "--grid", "--tables"})
            if (app.count(option) > 0)
                return refuse(std::string(option) +
                              " is an option of ensembles, not of --calibrate");
        return result;
    }
    // --calibrate and --sites have returned by now, so these three options have no mode left that
    // uses them.
    for (const char* option : {"--particles", "--target-ess", "--budget"})
        if (app.count(option) > 0)
            return refuse(std::string(option) + " is an option of --calibrate");
    if (!o.from_calibration.empty()) {
        if (o.draws == 0)
            return refuse("--from-calibration DIR makes the draws of an ensemble: give --draws R");
        // Each of these would be a second source for what the particles of the calibration already
        // fix: the seed and the parameter values of a draw.
        if (!o.seeds_file.empty() || !o.parameter_sets_file.empty() || o.sample > 0 ||
            !o.prior_file.empty())
            return refuse(
                "--from-calibration gives the draws their seeds and parameter sets: give it "
                "without --seeds, --parameter-sets, --sample and --prior");
        if (o.branch_at)
            return refuse(
                "--from-calibration branches every draw at the calibration's last survey: give "
                "it without --branch-at");
    }
    if (o.check && (o.save_at || !o.resume.empty()))
        return refuse("--check only checks the input: give it without --save-state and --resume");
    // Only --seed is refused; --future-seed passes with --resume, as it names the month from which
    // the stream starts afresh.
    if (!o.resume.empty() && o.seed)
        return refuse(
            "--seed has no meaning with --resume: the random stream goes on from the "
            "saved state");
    if (!o.batch_of.empty()) {
        if (o.batch_tasks.empty()) return refuse("--batch-of DIR needs --tasks FIRST-LAST");
        // The folder holds what its tasks are, so whatever would change the input, the outputs or
        // the seeds is refused, and so is a run name.
        if (o.ensemble() || o.check || !o.draw_of.empty() || !o.overrides.empty() ||
            !o.out.empty() || o.saves_or_resumes() || o.seed || app.count("run") > 0)
            return refuse(
                "--batch-of DIR --tasks FIRST-LAST runs tasks of the ensemble in DIR as it was "
                "prepared: give it with --jobs, --branch-at, --quiet or --progress only");
    } else if (!o.batch_tasks.empty()) {
        return refuse("--tasks is an option of --batch-of DIR");
    }
    if (!o.draw_of.empty() && (o.ensemble() || o.check))
        return refuse(
            "--draw-of runs one draw of an ensemble prepared with --task-list: give it "
            "without --draws, --seeds and --check");
    if (!o.draw_of.empty() && !o.overrides.empty())
        return refuse(
            "--draw-of runs from the folder's copies of the input, which hold the ensemble's "
            "--set values: give it without --set");
    // A single run can do without --out, but a draw has to be put where its ensemble looks for it,
    // so there is no default to fall back on.
    if (!o.draw_of.empty() && o.out.empty())
        return refuse("--draw-of needs the draw's outputs: --out DIR/<scenario>/draw_<i>");
    if (o.ensemble()) {
        if (o.check) return refuse("--check checks the input of one run: give it without --draws");
        if (o.save_at || !o.resume.empty())
            return refuse(
                "an ensemble saves no state file and resumes from none: give "
                "--branch-at YEAR[/MONTH] for draws that share their burn-in");
        // o.seed is the number from which the seeds are made and --seeds lists them, so only one
        // can apply. With neither, the help promises S = 1.
        if (o.seed && !o.seeds_file.empty())
            return refuse("--seed and --seeds both give the draws' seeds: give one of them");
        if (!o.sweep_file.empty() && !o.grid.empty())
            return refuse("--sweep and --grid both make the scenarios: give one of them");
        // Tested here for ensembles; without an ensemble the list at the end of the function
        // refuses the option.
        if (o.draws_per_task > 0 && !o.task_list)
            return refuse("--draws-per-task is an option of --task-list");
        if (!o.continue_dir.empty()) {
            // With --continue the folder is already given and already prepared, so options that
            // would choose, replace or prepare one contradict it.
            for (const char* option : {"--force", "--task-list", "--out"})
                if (app.count(option) > 0)
                    return refuse(std::string(option) +
                                  " has no place with --continue DIR, which goes on with the "
                                  "ensemble in DIR");
        }
        if (!o.parameter_sets_file.empty() && o.sample > 0)
            return refuse(
                "--parameter-sets and --sample both give the draws' sets: give one of them");
        if (o.sample > 0 && o.prior_file.empty())
            return refuse("--sample N draws the sets from priors: give --prior FILE");
        // --calibrate and --sites, the other users of --prior, have returned, so without --sample
        // the file would go unused.
        if (o.sample == 0 && !o.prior_file.empty())
            return refuse("--prior FILE gives the priors of --sample N: give --sample");
        // Equal numbers are accepted: --draws 100 --sample 100 passes, --draws 200 --sample 100 is
        // refused with the advice to give 100. With --sample alone o.draws is not filled in here;
        // the number of draws is then in o.sample.
        if (o.draws > 0 && o.sample > 0 && o.draws != o.sample)
            return refuse("--sample " + std::to_string(o.sample) + " makes " +
                          std::to_string(o.sample) + " draws: give --draws " +
                          std::to_string(o.sample) + " or leave it out");
        // Every argument is a run of the ensemble (with --continue, there may
        // be none: the folder says what they were).
        if (o.continue_dir.empty() || app.count("run") > 0) o.runs.push_back(o.run_name);
        // For "--draws 200 mda mda_vc" the parse left mda in run_name and mda_vc in ignored, so
        // runs becomes mda, mda_vc. The order matters: the first run is the one that --branch-at
        // simulates in full.
        o.runs.insert(o.runs.end(), o.ignored.begin(), o.ignored.end());
        // Emptied because these arguments are now runs; left in place, they would also be reported
        // as ignored.
        o.ignored.clear();
    } else {
        // A batch of a task list takes its workers and its branch point.
        for (const char* option : {"--jobs", "--force", "--task-list", "--branch-at", "--sweep",
                                   "--grid", "--tables", "--prior", "--draws-per-task"}) {
            // Exempts --jobs and --branch-at only when --batch-of is given; the other options in
            // the list are refused for a batch as well.
            const bool batch = !o.batch_of.empty() && (std::string(option) == "--jobs" ||
                                                       std::string(option) == "--branch-at");
            if (app.count(option) > 0 && !batch)
                return refuse(std::string(option) + " is an option of ensembles: give --draws R");
        }
    }
    return result;
}

}  // namespace kes
