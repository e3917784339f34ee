/*
 * Turns the parsed command-line options into calls of the calibration and projection code and
 * their outcome into an exit status. Each entry does its work inside a try block, so that an
 * exception ends as a printed failure and the status print_failure gives, not as an abort of the
 * program.
 */
#include "calibration/calibration_command.h"

#include <cstdio>

#include "calibration/calibration.h"
#include "calibration/calibration_tasks.h"
#include "calibration/projection.h"
#include "ensemble/ensemble_command.h"
#include "model/run.h"
#include "system/fatal.h"

namespace kes {

int run_calibration_command(const ModelOptions& options) {
    try {
        CalibrationRequest request;
        request.control_file = run_names(options.run_name).control_file;
        request.overrides = options.overrides;
        request.data_file = options.calibrate;
        request.prior_file = options.prior_file;
        request.settings.particles = options.particles;
        request.settings.target_ess = options.target_ess;
        request.settings.budget = options.budget;
        // Without a seed option the default of CalibrationSettings stays, which is 1.
        if (options.seed) request.settings.seed = *options.seed;
        request.settings.jobs = options.jobs;
        request.out = options.out;
        request.force = options.force;
        // A task list takes the same request but returns here, without reaching run_calibration or
        // its closing message.
        if (options.task_list) {
            prepare_calibration_tasks(request, options.task_particles, this_program(), stderr);
            return 0;
        }
        const Calibration c = run_calibration(request, options.quiet ? nullptr : stderr);
        if (!options.quiet) {
            // There is a last round to report, since calibrate returns only after add_results has
            // stored at least one.
            const CalibrationRound& last = c.rounds.back();
            std::fprintf(stderr,
                         "calibration written: %s (%zu particles, effective sample size %.1f%s)\n",
                         calibration_folder(request).c_str(), last.total, last.ess,
                         c.target_reached ? "" : ", below the target: the budget is spent");
        }
        return 0;
    } catch (...) {
        return print_failure("the calibration failed: ");
    }
}

int run_calibration_step_command(const ModelOptions& options) {
    try {
        // A named task takes precedence; only when it is empty is the folder of calibrate_next
        // moved on to its next round.
        if (!options.calibration_task.empty())
            run_calibration_task(options.calibration_task, options.task_round, options.task_batch,
                                 options.jobs);
        else
            next_calibration_round(options.calibrate_next, this_program(),
                                   options.quiet ? nullptr : stderr);
        return 0;
    } catch (...) {
        return print_failure("the calibration failed: ");
    }
}

int run_projection_command(const ModelOptions& options) {
    try {
        // The status is run_projection's own, not a fixed 0 as in the other entries.
        return run_projection(ensemble_options(options), options.from_calibration, stdout, stderr);
    } catch (...) {
        return print_failure("the ensemble failed: ");
    }
}

}  // namespace kes
