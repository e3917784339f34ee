/*
 * Runs a single draw of a prepared ensemble, after proving that the command line belongs to that
 * ensemble. The output path tells which scenario and draw is meant; the folder's marker, seed list
 * and parameter sets then supply the rest, and options that repeat a seed must agree with them.
 * The marker is read and the lock taken before anything else in the folder is looked at, and the
 * input comes from the folder's own copies. What is gathered goes into a RunRequest, which is run
 * either as a plain simulation or through the saved-state command.
 */
#include "ensemble/task_draw.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/folder.h"
#include "ensemble/parameter_sets.h"
#include "input/input.h"
#include "model/model.h"
#include "model/run.h"
#include "state/saved_run.h"
#include "system/fatal.h"
#include "tables/ensemble_folder.h"
#include "tables/ensemble_tables.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

std::string listed(const EnsembleMarker& marker) {
    std::string names;
    for (const EnsembleMarker::Scenario& s : marker.scenarios)
        names += (names.empty() ? "" : ", ") + s.name;
    return names;
}

void run_task(Model& model, const ModelOptions& o) {
    const fs::path dir = fs::absolute(o.draw_of).lexically_normal();
    // The marker first, so that a folder that is no ensemble's gets no lock
    // file; then again under the lock.
    read_marker(dir);
    // The lock is a local of this function, so it spans the checks, the reading of the input and
    // the whole simulation.
    const FolderLock lock = lock_ensemble_folder(
        dir, FolderUse::shared, "a draw of the ensemble runs only when it has ended");
    const EnsembleMarker marker = read_marker(dir);
    // The draw's scenario is the folder of its outputs: a scenario of a sweep
    // or a grid has a name of its own, not its run's.
    const fs::path out = fs::absolute(o.out).lexically_normal();
    // With the folder /w/e, the output /w/e/mda/draw_3 gives the scenario "mda". An output that
    // does not lie exactly two levels below the folder gives an empty name for the lookup.
    const std::string scenario =
        out.parent_path().parent_path() == dir ? out.parent_path().filename().string() : "";
    const EnsembleMarker::Scenario* s = marker.find(scenario);
    if (s == nullptr)
        throw Fatal("--out " + o.out + " is not a draw of a scenario of the ensemble in " +
                    dir.string() + " (its marker lists " + listed(marker) +
                    "): the draws' outputs are " + dir.string() + "/<scenario>/draw_<i>\n");
    // The three names are used by position further down: 0 is the run-control file, 1 the
    // parameter file, 2 the drug file.
    if (s->inputs.size() != 3)
        throw Fatal((dir / kEnsembleMarker).string() + ": the scenario " + scenario + " lists " +
                    std::to_string(s->inputs.size()) +
                    " copies of its input, not the run-control, parameter and drug files\n");

    // The outputs are those of one of its draws.
    const std::string kof = out.filename().string() + ".kof";
    std::size_t draw = 0;
    // The file name is built again from the parsed number and compared, so that one draw has one
    // spelling: draw_07 is refused even where it reads as 7. Draws count from 0, so marker.draws
    // itself is already out of range.
    if (out.parent_path() != dir / scenario || !draw_output_name(kof, &draw) ||
        kof != "draw_" + std::to_string(draw) + ".kof" || draw >= marker.draws)
        throw Fatal("--out " + o.out + " is not a draw of " + scenario + " in " + dir.string() +
                    ": the draws' outputs are " + (dir / scenario).string() +
                    "/draw_<i>, i from 0 to " + std::to_string(marker.draws - 1) + "\n");
    refuse_linked_parts(dir, {scenario});

    RunRequest request;
    // A resumed run gets no seed from the list, and a --seed given with it is not compared here.
    if (o.resume.empty()) {
        const EnsembleList list = read_seeds_csv(dir);
        const EnsembleScenario* seeds = nullptr;
        for (const EnsembleScenario& e : list.scenarios)
            if (e.name == scenario) seeds = &e;
        if (seeds == nullptr || draw >= seeds->seed.size())
            throw Fatal((dir / "seeds.csv").string() + " has no draw " + std::to_string(draw) +
                        " of " + scenario + "\n");
        const std::int32_t seed = seeds->seed[draw];
        // The seed option is only a cross-check; the value that runs is the list's either way.
        if (o.seed && *o.seed != seed)
            throw Fatal("the seed " + std::to_string(*o.seed) + " is not that of draw " +
                        std::to_string(draw) + " of " + scenario + " in " +
                        (dir / "seeds.csv").string() + " (" + std::to_string(seed) +
                        "): the line is not one of the ensemble prepared in the folder\n");
        request.seed = seed;
    }

    // The input from the folder's copies, whatever the files it came from hold now.
    const fs::path input = dir / scenario / "input";
    RunInput copies;
    InputCheck check;
    std::vector<InputBytes> files;
    request.control_file = (input / s->inputs[0]).string();
    // With the draw's parameter set and future seed, as the folder's
    // parameter_sets.csv holds them.
    std::int32_t future_seed = 0;
    const std::vector<Override> set = parameter_set_of(dir, draw, &future_seed);
    // A future seed of 0 stands for none. The marker's month is then left out as well, so that the
    // comparison below is between two whole values, month and seed together.
    const FutureSeed future =
        future_seed != 0 ? FutureSeed{marker.future_month, future_seed} : FutureSeed{};
    if (o.future_at && FutureSeed{o.future_at->absolute(), o.future_seed} != future)
        throw Fatal("--future-seed " + year_month_text(o.future_at->absolute()) + " " +
                    std::to_string(o.future_seed) + " is not that of draw " + std::to_string(draw) +
                    " of " + scenario + " in " + dir.string() + " (" +
                    (future_seed == 0 ? std::string("it has none")
                                      : year_month_text(future.absolute_month) + " " +
                                            std::to_string(future.seed)) +
                    "): the line is not one of the ensemble prepared in the folder\n");
    request.future = future;
    // The parameter and drug copies are passed by path, so that they are used whatever file names
    // the control file holds. The draw's own overrides go in with the same call.
    read_input(copies, request.control_file, set, check, files, nullptr,
               NamedFileCopies{(input / s->inputs[1]).string(), (input / s->inputs[2]).string()});
    // The normalized absolute path is used, the same one the checks above were made on.
    request.base_name = out.string();
    request.input_warnings = false;  // printed as the copies were read
    request.input = &copies;
    if (o.saves_or_resumes())
        run_saved_state_command(model, request, o);
    else
        run_simulation(model, request);
}

}  // namespace

// run_task reports trouble by throwing; run_and_report turns the outcome into the exit status.
int run_task_draw(const ModelOptions& options) {
    return run_and_report([&options](Model& model) { run_task(model, options); });
}

}  // namespace kes
