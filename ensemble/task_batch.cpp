/*
 * Runs a numbered range of an ensemble's tasks in one process and gives back an exit status.
 * run_task_batch takes the plan from the folder, turns each task number into a scenario and a
 * draw, drops the tasks whose draws are all finished, and hands the rest to run_draws while it
 * holds the folder's shared lock. Problems, thrown or returned as draw failures, end as text on
 * standard output and status 1.
 */
#include "ensemble/task_batch.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ensemble/continue_ensemble.h"
#include "ensemble/draw_pool.h"
#include "ensemble/folder.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "tables/ensemble_folder.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// from_chars takes no leading blank or plus sign, and the end test refuses trailing text. A false
// result can still have written to value: "12x" leaves 12 there.
bool whole(const std::string& text, std::size_t& value) {
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    return !text.empty() && res.ec == std::errc() && res.ptr == end;
}

}  // namespace

std::string parse_task_range(const std::string& text, std::size_t& first, std::size_t& last) {
    // Only the first dash splits: "1-2-3" leaves "2-3" as the second number, which whole refuses,
    // and "-5" leaves an empty first one.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || !whole(text.substr(0, dash), first) ||
        !whole(text.substr(dash + 1), last) || first == 0 || last < first)
        return "\"" + text + "\" is not a range of tasks FIRST-LAST (from 1, FIRST not above LAST)";
    return "";
}

unsigned batch_workers(unsigned jobs) {
    if (jobs > 0) return jobs;
    const char* given = std::getenv("SLURM_CPUS_PER_TASK");
    std::size_t cpus = 0;
    // A value that is not a plain number from 1 to 4096 is passed over silently, and the batch
    // runs on one worker.
    if (given != nullptr && whole(given, cpus) && cpus >= 1 && cpus <= 4096)
        return static_cast<unsigned>(cpus);
    return 1;
}

int run_task_batch(const ModelOptions& o) {
    std::string message;
    try {
        const fs::path dir = fs::absolute(o.batch_of).lexically_normal();
        // A folder that is no ensemble's is refused before a lock file goes into it.
        read_marker(dir);
        const FolderLock lock = lock_ensemble_folder(
            dir, FolderUse::shared, "a task of the ensemble runs only when it has ended");
        EnsemblePlan plan = plan_of_folder(dir);
        // A branch point given on the command line takes the place of the plan's; a negative value
        // means there is none.
        if (o.branch_at) plan.branch_at = o.branch_at->absolute();
        const bool branched = plan.branch_at >= 0;
        std::size_t first = 0, last = 0;
        parse_task_range(o.batch_tasks, first, last);
        // A branched task covers one draw in all scenarios. With 3 scenarios of 100 draws there
        // are 100 tasks when branched and 300 when not.
        const std::size_t n_tasks = branched ? plan.draws() : plan.total();
        if (last > n_tasks)
            throw Fatal("--tasks " + o.batch_tasks + ": the ensemble in " + dir.string() + " has " +
                        std::to_string(n_tasks) + " tasks\n");
        // The tasks of the batch with a draw not finished, and what killed
        // writers left of those draws.
        std::vector<std::size_t> todo;
        std::vector<std::string> litter;
        // Task numbers start at 1, the index here at 0. Unbranched with 100 draws, task 150 has
        // index 149, which is scenario 1, draw 49.
        for (std::size_t task = first - 1; task < last; ++task) {
            bool open = false;
            for (std::size_t s = 0; s < plan.scenarios.size(); ++s) {
                if (!branched && s != task / plan.draws()) continue;
                const std::size_t i = branched ? task : task % plan.draws();
                if (draw_finished(plan, s, i)) continue;
                open = true;
                for (const char* ext : kDrawExtensions)
                    litter.push_back(plan.draw_base(s, i) + ext);
            }
            if (open) todo.push_back(task);
        }
        // Only the leftovers of this batch's unfinished draws are listed, since other tasks may be
        // writing theirs under the same shared lock.
        remove_stale_partials(litter);
        if (todo.empty()) return 0;
        const std::vector<DrawFailure> failures =
            run_draws(plan, batch_workers(o.jobs), o.quiet ? nullptr : stderr, nullptr,
                      o.progress ? ProgressMode::always : ProgressMode::automatic, &todo);
        for (const DrawFailure& f : failures) message += failure_line(plan, f);
        if (failures.empty()) return 0;
    } catch (...) {
        message = failure_message("the task failed: ");
    }
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace kes
