/*
 * Turns the parsed command line into an ensemble run. The options are copied into an
 * EnsembleOptions, which goes to continue_ensemble when a folder to continue is given, and to
 * run_ensemble otherwise. Whatever either of them or the conversion throws ends here, as a message
 * on standard output and exit status 1.
 */
#include "ensemble/ensemble_command.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "ensemble/continue_ensemble.h"
#include "ensemble/ensemble.h"
#include "system/fatal.h"

namespace kes {

std::string this_program() {
    std::error_code ec;
    // On Linux this link leads to the running executable, so the answer depends neither on argv[0]
    // nor on the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw Fatal("cannot find the path of this program for the task list\n");
    return self.string();
}

EnsembleOptions ensemble_options(const ModelOptions& options) {
    EnsembleOptions e;
    e.runs = options.runs;
    e.draws = options.draws;
    // Without --seed the default of 1 stays; base_seed_given tells that case from --seed 1.
    if (options.seed) e.base_seed = *options.seed;
    e.seeds_file = options.seeds_file;
    e.jobs = options.jobs;
    e.out = options.out;
    e.force = options.force;
    e.quiet = options.quiet;
    e.progress = options.progress;
    e.task_list = options.task_list;
    e.draws_per_task = options.draws_per_task;
    e.overrides = options.overrides;
    e.sweep_file = options.sweep_file;
    e.grid = options.grid;
    // The command line has checked the list.
    e.tables = choose_tables(options.tables.empty() ? kDefaultTables : options.tables);
    e.tables_given = !options.tables.empty();
    e.continue_dir = options.continue_dir;
    e.parameter_sets_file = options.parameter_sets_file;
    e.sample = options.sample;
    e.prior_file = options.prior_file;
    e.base_seed_given = options.seed.has_value();
    if (options.branch_at) e.branch_at = options.branch_at->absolute();
    // Looked up for a task list alone, so an unreadable link cannot stop an ordinary run here.
    if (e.task_list) e.program = this_program();
    return e;
}

int run_ensemble_command(const ModelOptions& options) {
    std::string message;
    try {
        const EnsembleOptions e = ensemble_options(options);
        if (!e.continue_dir.empty()) return continue_ensemble(e, stdout, stderr);
        return run_ensemble(e, stdout, stderr);
    } catch (...) {
        // Made inside the handler, while the exception is still the current one.
        message = failure_message("the ensemble failed: ");
    }
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace kes
