/*
 * Turns the options of an ensemble into a plan, prepares its folder, runs the draws and makes the
 * tables. plan_ensemble settles scenarios, seeds and parameter sets and throws Fatal on a
 * contradiction; run_ensemble then locks the folder and records the plan there. run_prepared does
 * the rest, both for a new ensemble and for a continued one, which passes the list of draws still
 * to run. Instead of running the draws it can write a task list for other processes. Tables are
 * either fed by the workers as draws end or built from the folder afterwards, and a failed draw
 * prevents them.
 */
#include "ensemble/ensemble.h"

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "ensemble/draw_pool.h"
#include "ensemble/folder.h"
#include "ensemble/parameter_sets.h"
#include "ensemble/plan.h"
#include "ensemble/scenarios.h"
#include "ensemble/seeds.h"
#include "ensemble/task_batch.h"
#include "ensemble/task_list.h"
#include "input/input.h"
#include "model/model.h"
#include "model/model_options.h"
#include "model/run.h"
#include "state/branch_point.h"
#include "system/fatal.h"
#include "system/memory_budget.h"
#include "system/workers.h"
#include "tables/ensemble_tables.h"
#include "tables/run_table.h"

namespace kes {

namespace fs = std::filesystem;

// A folder given by the user is taken as it stands. Otherwise the name comes from the first run,
// however many there are, or from "test" when none is given.
std::string ensemble_folder(const EnsembleOptions& options) {
    if (!options.out.empty()) return options.out;
    return run_names(options.runs.empty() ? std::string("test") : options.runs.front()).base_name +
           ".ensemble";
}

namespace {

// With a branch point every scenario must reach it, and agree with the first
// scenario up to it: their draws share the first one's burn-in.
void check_branch_point(const EnsemblePlan& plan, const ScenarioPlan& s, const Model& model,
                        BranchPoint& first) {
    const RunControl& run = model.run;
    // Months are counted from the start of the run: a branch at month 1260 in a run starting at
    // 1200 is month 60. Both ends are allowed, so 0 and n_months pass.
    const int month = plan.branch_at - run.start_month;
    if (month < 0 || month > run.n_months)
        throw Fatal("--branch-at " + year_month_text(plan.branch_at) + " lies outside the run " +
                    s.run + ", which goes from " + year_month_text(run.start_month) + " to " +
                    year_month_text(run.start_month + run.n_months) + "\n");
    BranchPoint point = branch_point(model, month);
    // plan_ensemble adds a scenario to the plan after this check, so an empty list means the first
    // one is being looked at. Its point is kept in `first`, and the later scenarios are each
    // compared with it.
    if (plan.scenarios.empty()) {
        first = std::move(point);
        return;
    }
    const std::string difference =
        first_difference(first, point, s.name, plan.scenarios.front().name);
    if (!difference.empty())
        throw Fatal("--branch-at " + year_month_text(plan.branch_at) + ": the scenarios " +
                    plan.scenarios.front().name + " and " + s.name +
                    " differ before the branch point, so they cannot share a burn-in: " +
                    difference + "\n");
}

}  // namespace

// The order matters: parameter sets, then the scenarios of each run, then the seeds, because the
// number of draws may come from the sets or from a seeds file. Nothing is prepared in the
// ensemble's folder here, so continue_ensemble can use the result just for comparison.
EnsemblePlan plan_ensemble(const EnsembleOptions& options) {
    EnsemblePlan plan;
    if (options.runs.empty()) throw Fatal("an ensemble needs at least one run\n");
    // Zero draws is an error only if no seeds file, sets file, sample or given sets can supply the
    // number.
    if (options.draws == 0 && options.seeds_file.empty() && options.parameter_sets_file.empty() &&
        options.sample == 0 && options.given_sets.empty())
        throw Fatal("an ensemble needs at least one draw\n");
    // The sets first: a mistake in them stops the ensemble before any input is read.
    ParameterSets sets = options.given_sets;
    // A sets file wins over a sample, and a sample over sets handed in by the caller; `from` below
    // follows the same order, so messages name the source in use.
    if (!options.parameter_sets_file.empty())
        sets = read_parameter_sets(options.parameter_sets_file);
    else if (options.sample > 0)
        sets = sample_parameter_sets(options.prior_file, options.sample,
                                     sample_seed(options.base_seed));
    plan.dir = fs::absolute(ensemble_folder(options)).lexically_normal();
    std::set<std::string> names;
    plan.branch_at = options.branch_at;
    BranchPoint first_point;
    const std::vector<ScenarioSpec> entries = !options.sweep_file.empty()
                                                  ? sweep_scenarios(options.sweep_file)
                                              : !options.grid.empty() ? grid_scenarios(options.grid)
                                                                      : std::vector<ScenarioSpec>{};
    // Marks the entries that matched some run, so that one naming a run not given is refused after
    // the loop instead of being dropped silently.
    std::vector<bool> entry_used(entries.size(), false);
    for (const std::string& run : options.runs) {
        const RunNames run_files = run_names(run);
        const std::string run_scenario = scenario_of(run_files.base_name);
        std::vector<ScenarioSpec> made;
        if (entries.empty()) made.push_back({run_scenario, run, {}});
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const ScenarioSpec& entry = entries[k];
            // An entry may name its run as it was typed or by its scenario name; one that names no
            // run applies to each run given.
            if (!entry.run.empty() && entry.run != run && entry.run != run_scenario) continue;
            entry_used[k] = true;
            made.push_back(entry);
            // One entry used for several runs would produce the same name twice. For runs named a
            // and b, the entry low becomes a+low and b+low; with a single run it stays low.
            if (entry.run.empty() && options.runs.size() > 1)
                made.back().name = run_scenario + "+" + entry.name;
        }
        for (ScenarioSpec& entry : made) {
            ScenarioPlan s;
            s.run = run;
            s.control_file = run_files.control_file;
            s.name = entry.name;
            if (!valid_scenario_name(s.name))
                throw Fatal("the scenario name \"" + s.name + "\" of " + run +
                            " cannot name a folder of the ensemble (it is empty, or holds a '/', "
                            "a comma, a quote or a control character)\n");
            // The set of names lives outside the loop over runs, so a clash between scenarios of
            // different runs is found as well.
            if (!names.insert(s.name).second)
                throw Fatal("two scenarios are named " + s.name +
                            "; the draws of each scenario go to a folder of its name\n");
            // Each scenario's input is read and checked once before any draw
            // runs, and kept: the draws run from it, not from the files.
            Model model;
            InputCheck check;
            s.overrides = options.overrides;
            s.overrides.insert(s.overrides.end(), entry.overrides.begin(), entry.overrides.end());
            read_input(model, s.control_file, s.overrides, check, s.inputs,
                       sets.sets.empty() ? nullptr : &s.texts, options.named_copies);
            // Copies just the RunInput part. The rest of the model is freed at the end of this
            // iteration, so the plan does not hold a whole Model for each scenario.
            s.input = static_cast<const RunInput&>(model);
            if (plan.branch_at >= 0) check_branch_point(plan, s, model, first_point);
            plan.scenarios.push_back(std::move(s));
        }
    }
    // An entry without a run matches each run, and there is at least one, so whatever is left
    // unused here names a run of its own.
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (!entry_used[k])
            throw Fatal(options.sweep_file + ": the scenario " + entries[k].name +
                        " is of the run " + entries[k].run +
                        ", which is not among the runs given\n");
    if (sets.sets.empty()) {
        plan.seeds = ensemble_seeds(options.draws, options.base_seed, options.seeds_file);
    } else {
        const std::string from = !options.parameter_sets_file.empty() ? options.parameter_sets_file
                                 : options.sample > 0 ? "--sample " + std::to_string(options.sample)
                                                      : options.given_sets_origin;
        const std::size_t n = sets.sets.size();
        // Fewer draws than sets is allowed: with 10 sets, 4 draws use the first 4, no number given
        // uses all 10, and 11 is refused.
        if (options.draws > n)
            throw Fatal(std::to_string(options.draws) + " draws, and " + from + " gives " +
                        std::to_string(n) + " parameter sets: one set a draw\n");
        const std::size_t draws = options.draws > 0 ? options.draws : n;
        if (!sets.seeds.empty()) {
            // The draws' seeds must have one source. A seed column in the sets therefore excludes
            // a seeds file and also a base seed that was given explicitly.
            if (!options.seeds_file.empty() || options.base_seed_given)
                throw Fatal(std::string(options.seeds_file.empty() ? "--seed" : "--seeds") +
                            " and the seed column of " + from +
                            " both give the draws' seeds: give one of them\n");
            plan.seeds.assign(sets.seeds.begin(), sets.seeds.begin() + static_cast<long>(draws));
        } else {
            plan.seeds = ensemble_seeds(draws, options.base_seed, options.seeds_file);
            // A seeds file can bring a number of draws of its own, so the count is held against
            // the sets once more.
            if (plan.seeds.size() > n)
                throw Fatal("the seeds file " + options.seeds_file + " gives " +
                            std::to_string(plan.seeds.size()) + " draws, and " + from + " gives " +
                            std::to_string(n) + " parameter sets: one set a draw\n");
        }
        // Cuts the sets to the number of seeds, so that set i and seed i both belong to draw i.
        sets.sets.resize(plan.seeds.size());
        if (!sets.future_seeds.empty()) {
            if (plan.branch_at < 0)
                throw Fatal(from +
                            " gives the draws future seeds (future_seed), which start at the "
                            "branch point: give --branch-at YEAR[/MONTH]\n");
            plan.future_seeds.assign(
                sets.future_seeds.begin(),
                sets.future_seeds.begin() + static_cast<long>(plan.seeds.size()));
            // The future seeds take over at the branch point. draw_request pairs this month with
            // the draw's future seed, so the two are set together.
            plan.future_month = plan.branch_at;
        }
        plan.parameter_sets = sets;
        check_parameter_sets(plan, stderr);
    }
    plan.seeds_file = options.seeds_file;
    plan.tables = options.tables;
    return plan;
}

int run_ensemble(const EnsembleOptions& options, std::FILE* messages, std::FILE* progress) {
    // The plan is complete before the folder is prepared: a mistake in the options or input throws
    // while the folder is still as it was.
    const EnsemblePlan plan = plan_ensemble(options);
    // Held to the end: the draws and the tables too are this ensemble's alone.
    const FolderLock lock = prepare_folder(plan, options.force);
    if (has_overrides(plan)) write_scenarios_csv(plan);
    if (!plan.parameter_sets.empty()) write_parameter_sets_csv(plan);
    return run_prepared(plan, options, messages, progress);
}

int run_prepared(const EnsemblePlan& plan, const EnsembleOptions& options, std::FILE* messages,
                 std::FILE* progress, const std::vector<std::size_t>* todo) {
    // Quiet silences the progress and the notices written to `shown`; failures go to `messages`
    // regardless.
    std::FILE* shown = options.quiet ? nullptr : progress;

    if (options.task_list) {
        // One draw a line, or batches: as many draws a line as take about a
        // minute on the cores of a task, from one draw (of every scenario,
        // with a branch point) run now and timed. It is the ensemble's own:
        // its batch finds it done.
        std::size_t per_line = options.draws_per_task == 1 ? 0 : options.draws_per_task;
        std::string timed;
        // A draws_per_task of 0 asks for a measured batch size. A value of 1 has become 0 in
        // per_line, which the notice below counts as one draw a line; a larger value is passed on
        // unchanged.
        if (options.draws_per_task == 0) {
            // Task 0 is draw 0 of the first scenario or, with a branch point, draw 0 of every
            // scenario.
            const std::vector<std::size_t> first{0};
            std::vector<DrawTiming> timings;
            const std::vector<DrawFailure> failed =
                run_draws(plan, 1, nullptr, &timings, ProgressMode::never, &first);
            for (const DrawFailure& f : failed)
                std::fputs(failure_line(plan, f, "run to time a draw").c_str(), messages);
            // Without a successful draw there is no time to size the lines by, so the command ends
            // before a task list is written.
            if (!failed.empty()) {
                std::fflush(messages);
                return 1;
            }
            // This is elapsed time, with waits for the disk or a core included. Timings are stored
            // by task number, which puts task 0 at the front.
            const double seconds = timings[0].end - timings[0].start;
            const unsigned cores = batch_workers(options.jobs);
            per_line =
                draws_per_line(seconds, cores, plan.branch_at >= 0 ? plan.draws() : plan.total());
            char text[160];
            std::snprintf(text, sizeof text,
                          " (a draw took %.3g s here: about a minute a line on %u %s)", seconds,
                          cores, cores == 1 ? "core" : "cores");
            timed = text;
        }
        const std::size_t lines = write_task_list(plan, options.program, per_line);
        if (shown != nullptr)
            std::fprintf(shown,
                         "%zu %s in %s/tasks.txt, %zu draws a line%s: run them (parallel < "
                         "tasks.txt, or a job array of that many tasks), then kesreport "
                         "--ensemble %s\n",
                         lines, lines == 1 ? "line" : "lines", plan.dir.c_str(),
                         per_line == 0 ? std::size_t{1} : per_line, timed.c_str(),
                         plan.dir.c_str());
        // No tables are made in this mode: the draws on the lines have yet to run.
        return 0;
    }

    // With 3 scenarios of 100 draws there are 300 tasks, or 100 with a branch point, where one
    // task covers a draw of all three.
    const std::size_t tasks = todo != nullptr       ? todo->size()
                              : plan.branch_at >= 0 ? plan.draws()
                                                    : plan.total();
    const unsigned jobs = bounded_workers(options.jobs, tasks);
    // Asked again with a budget of 0, to learn how many workers there would be without the memory
    // limit; the user is told only if that limit lowered the number.
    const unsigned without_budget = bounded_workers(options.jobs, tasks, 0);
    if (jobs < without_budget && shown != nullptr) {
        std::fprintf(shown,
                     "%u workers, not %u: the memory this process may use (%zu MB) holds no "
                     "more\n",
                     jobs, without_budget, memory_budget() >> 20);
        std::fflush(shown);
    }
    // The tables are made as the draws end, on their workers, unless some
    // draws ran before (they are read at the end) or, with a branch point,
    // the draws of the later scenarios would wait for the first one's, rows
    // and all.
    std::optional<EnsembleTableWriter> tables;
    if (todo == nullptr && EnsembleTableWriter::feeds(options.tables) &&
        (plan.branch_at < 0 || !options.tables.wants(EnsembleTable::draws)))
        tables.emplace(plan.dir, plan.list(), options.tables, TableWork{jobs});
    // Runs on the worker threads, for draws that ended well, and outside the pool's mutex, so
    // several calls can come at once. Without a table writer it does nothing.
    const DrawEnded ended = [&](std::size_t s, std::size_t i) {
        if (tables) tables->draw_ended(s, i);
    };
    // Nothing left to run is a normal case when continuing: the pool is skipped and the tables are
    // still written.
    const std::vector<DrawFailure> failures =
        todo != nullptr && todo->empty()
            ? std::vector<DrawFailure>{}
            : run_draws(plan, jobs, shown, nullptr,
                        options.progress ? ProgressMode::always : ProgressMode::automatic, todo,
                        ended);
    // run_draws returns the failures sorted by scenario and draw, so the report does not depend on
    // which worker ended first. Each message brings its own line end.
    for (const DrawFailure& f : failures) std::fputs(failure_line(plan, f).c_str(), messages);
    if (!failures.empty()) {
        // When continuing, the total is that of this run: 2 failures among 30 remaining draws read
        // "2 of 30", whatever the size of the ensemble.
        std::fprintf(messages,
                     "%zu of %zu draws failed; the other draws are in %s, and no table is "
                     "written\n",
                     failures.size(), todo != nullptr ? todo->size() : plan.total(),
                     plan.dir.c_str());
        std::fflush(messages);
        return 1;
    }
    // Reached once the draws of this run have all succeeded. A writer fed along the way has just
    // to be closed off; otherwise the tables are built from the folder, which also covers draws
    // finished in an earlier run.
    if (tables)
        tables->finish();
    else
        write_ensemble_tables(plan.dir, plan.list(), options.tables, jobs);
    if (shown != nullptr && options.tables.any()) {
        std::fprintf(shown, "tables written: %s/%s\n", plan.dir.c_str(),
                     chosen_files_text(options.tables).c_str());
        std::fflush(shown);
    }
    return 0;
}

}  // namespace kes
