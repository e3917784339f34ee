// kesmodel: one run, a check of its input, a run that saves its state or goes
// on from one, or an ensemble of draws. A failed or interrupted run (SIGINT,
// SIGTERM, SIGHUP) leaves no output file behind that could pass for a
// complete one; every failure is printed on standard output, exit status 1.
#include <cstdio>
#include <string>

#include "calibration/calibration_command.h"
#include "ensemble/ensemble_command.h"
#include "ensemble/task_batch.h"
#include "ensemble/task_draw.h"
#include "model/run.h"
#include "programs/kesmodel/command_line.h"
#include "programs/kesmodel/progress.h"
#include "sites/sites_command.h"
#include "state/saved_run.h"
#include "system/fatal.h"
#include "system/staged_output.h"

int main(int argc, char** argv) {
    using namespace kes;
    install_interrupt_cleanup("kesmodel");
    const ModelCommandLine command = parse_model_command_line(argc, argv, stdout);
    if (command.done) return command.exit_status;
    const ModelOptions& options = command.options;
    if (!options.sites.empty()) return run_sites_command(options);
    if (!options.site_of.empty()) return run_site_task(options);
    if (!options.calibrate.empty()) return run_calibration_command(options);
    if (!options.calibrate_next.empty() || !options.calibration_task.empty())
        return run_calibration_step_command(options);
    if (!options.from_calibration.empty()) return run_projection_command(options);
    if (options.ensemble()) return run_ensemble_command(options);
    for (const std::string& arg : options.ignored)
        std::fprintf(stderr, "kesmodel: the argument \"%s\" after the run name is ignored\n",
                     arg.c_str());
    if (!options.draw_of.empty()) return run_task_draw(options);
    if (!options.batch_of.empty()) return run_task_batch(options);
    if (options.check) {
        return check_input(run_names(options.run_name).control_file, !options.seed, stdout, stderr,
                           options.overrides);
    }
    return run_and_report([&options](Model& model) {
        const RunNames names = run_names(options.run_name);
        RunRequest request;
        request.control_file = names.control_file;
        request.base_name = options.out.empty() ? names.base_name : options.out;
        request.overrides = options.overrides;
        RunProgressDisplay display(request.base_name, stderr,
                                   options.quiet      ? ProgressMode::never
                                   : options.progress ? ProgressMode::always
                                                      : ProgressMode::automatic);
        request.progress = display.progress();
        if (options.future_at)
            request.future = {options.future_at->absolute(), options.future_seed};
        if (!options.resume.empty()) {
            // The stream goes on from the state: no seed is read.
            run_saved_state_command(model, request, options);
        } else {
            request.seed = options.seed ? *options.seed : read_seed_file();
            if (options.saves_or_resumes())
                run_saved_state_command(model, request, options);
            else
                run_simulation(model, request);
        }
        display.finish(true);
    });
}
