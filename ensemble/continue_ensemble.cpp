/*
 * Takes up a stopped ensemble again: rebuilds its plan from the folder, finds the draws that lack
 * a sound result, and passes them to run_prepared. The plan is accepted once the marker,
 * seeds.csv, parameter_sets.csv (where used) and the input copies agree with each other. If runs
 * are given as well, a second plan is made from them and held against the folder's, but the
 * folder's is the one that runs. The folder lock is taken before the plan is read and held until
 * the tables are done.
 */
#include "ensemble/continue_ensemble.h"

#include <system_error>

#include "ensemble/folder.h"
#include "ensemble/parameter_sets.h"
#include "input/input.h"
#include "input/overrides.h"
#include "model/survey_output.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"
#include "tables/ensemble_folder.h"
#include "tables/kof_reading.h"

namespace kes {

namespace fs = std::filesystem;

EnsemblePlan plan_of_folder(const fs::path& dir) {
    const EnsembleMarker marker = read_marker(dir);
    const std::string marker_file = (dir / kEnsembleMarker).string();
    if (marker.version != kVersion)
        throw Fatal("the ensemble in " + dir.string() + " was made by kesmodel " + marker.version +
                    ", and this is kesmodel " + kVersion +
                    ": its draws go on only with the version that began them\n");
    const std::string seeds_file = (dir / "seeds.csv").string();
    const EnsembleList list = read_seeds_csv(dir);
    // Throws in every case, so the code after a check may rely on it: the loop below indexes
    // list.scenarios by the marker's positions because the counts were found equal here.
    const auto mismatch = [&](const std::string& what) {
        throw Fatal(seeds_file + " does not belong with " + marker_file + ": " + what + "\n");
    };
    if (list.scenarios.size() != marker.scenarios.size())
        mismatch("it has " + std::to_string(list.scenarios.size()) + " scenarios, the marker " +
                 std::to_string(marker.scenarios.size()));
    if (list.draws() != marker.draws)
        mismatch("it has " + std::to_string(list.draws()) + " draws of each scenario, the marker " +
                 std::to_string(marker.draws));

    EnsemblePlan plan;
    plan.dir = dir;
    // The first scenario's seeds stand for the whole plan. The loop below refuses a scenario whose
    // seeds differ, so draw i has one seed across the scenarios.
    plan.seeds = list.scenarios.front().seed;
    if (!marker.tables.empty()) plan.tables = choose_tables(marker.tables);
    if (marker.parameter_sets) {
        // Draw i of every scenario with set i, as the folder's file holds them.
        const std::string sets_file = (dir / "parameter_sets.csv").string();
        std::error_code ec;
        if (!fs::exists(sets_file, ec))
            throw Fatal(sets_file + " is missing, and the draws of " + dir.string() +
                        " have parameter sets (" + marker_file +
                        "): the folder is prepared only in part; kesmodel --force with the "
                        "command that began it makes it again\n");
        ParameterSets sets = read_parameter_sets(sets_file);
        // An empty seed list in the sets is accepted, since the seeds then come from seeds.csv
        // alone; the number of sets must match in either case.
        if (sets.sets.size() != marker.draws || (!sets.seeds.empty() && sets.seeds != plan.seeds))
            throw Fatal(sets_file + " does not belong with " + seeds_file +
                        ": its draws or seeds are not those of the ensemble\n");
        // Both or neither: a marker month of 240 with no future seeds gives true against false and
        // is refused, while a month of -1 with none gives false on both sides and passes.
        if ((marker.future_month >= 0) != !sets.future_seeds.empty())
            throw Fatal(sets_file + " does not belong with " + marker_file +
                        ": one of them gives the draws future seeds, the other not\n");
        // draw_request takes the future seeds from the plan, by draw and together with
        // future_month, so they are copied out of the sets.
        plan.future_seeds = sets.future_seeds;
        plan.future_month = marker.future_month;
        plan.parameter_sets = sets;
    } else if (marker.future_month >= 0) {
        throw Fatal(marker_file +
                    ": its draws have future seeds, and no parameter sets to hold "
                    "them (parameter_sets yes)\n");
    }
    // Names are compared place by place because a scenario's index is part of its task numbers;
    // the same names in another order would give draws to the wrong scenario.
    for (std::size_t k = 0; k < marker.scenarios.size(); ++k) {
        const EnsembleMarker::Scenario& m = marker.scenarios[k];
        if (list.scenarios[k].name != m.name)
            mismatch("its scenario " + std::to_string(k + 1) + " is " + list.scenarios[k].name +
                     ", the marker's " + m.name);
        if (list.scenarios[k].seed != plan.seeds)
            mismatch("the seeds of " + m.name + " are not those of " + list.scenarios.front().name);
        // The copies are used by position: the first is opened as the control file, the other two
        // stand in for the files it names. Their number must be settled before they are indexed.
        if (m.inputs.size() != 3)
            throw Fatal(marker_file + ": the scenario " + m.name + " lists " +
                        std::to_string(m.inputs.size()) +
                        " copies of its input, not the run-control, parameter and drug files\n");
        // The draws run from the copies, as those before them did.
        ScenarioPlan s;
        s.name = m.name;
        s.run = m.name;
        const fs::path input = dir / m.name / "input";
        s.control_file = (input / m.inputs[0]).string();
        InputCheck check;
        read_input(s.input, s.control_file, {}, check, s.inputs,
                   plan.parameter_sets.empty() ? nullptr : &s.texts,
                   NamedFileCopies{(input / m.inputs[1]).string(), (input / m.inputs[2]).string()});
        plan.scenarios.push_back(std::move(s));
    }
    return plan;
}

namespace {

// The comparison is exact, bounds and weights included. A draw whose classes differ at all counts
// as unfinished and is run again.
bool same_layout(const CrudeHeader& a, const CrudeHeader& b) {
    return a.n_age_classes == b.n_age_classes && a.age_class_bound == b.age_class_bound &&
           a.std_weight == b.std_weight && a.n_mf_classes == b.n_mf_classes &&
           a.mf_class_bound == b.mf_class_bound;
}

// A finished draw: its crude output file a regular file (not a link), whole
// and sound, of the scenario's layout.
bool finished(const std::string& kof, const CrudeHeader& layout) {
    // symlink_status looks at the name itself; status would follow a link and accept its target. A
    // file that is not there gives false here, without an exception.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(kof, ec))) return false;
    // A Fatal from opening or checking the file marks this one draw to be run again instead of
    // ending the command; other exceptions still pass through.
    try {
        const CrudeFile file(kof);
        return same_layout(file.header(), layout);
    } catch (const Fatal&) {
        return false;
    }
}

// The ensemble that the runs and options given make must be the folder's.
void check_same(const EnsemblePlan& given, const EnsemblePlan& folder) {
    const std::string dir = folder.dir.string();
    const auto differ = [&](const std::string& what) {
        throw Fatal("the ensemble given is not the one in " + dir + ": " + what +
                    "; kesmodel --continue " + dir +
                    " alone goes on with the one there, from its copies of the input\n");
    };
    // The names are compared as one joined text, so order counts: "a, b" against "b, a" is
    // refused. After that, index k below means the same scenario in both plans.
    std::string names, theirs;
    for (const ScenarioPlan& s : given.scenarios) names += (names.empty() ? "" : ", ") + s.name;
    for (const ScenarioPlan& s : folder.scenarios) theirs += (theirs.empty() ? "" : ", ") + s.name;
    if (names != theirs) differ("its scenarios are " + names + ", the folder's " + theirs);
    if (given.draws() != folder.draws())
        differ(std::to_string(given.draws()) + " draws, not the folder's " +
               std::to_string(folder.draws()));
    if (given.seeds != folder.seeds) differ("its seeds are not those of the folder's seeds.csv");
    if (given.future_seeds != folder.future_seeds || given.future_month != folder.future_month)
        differ("its future seeds are not those of the folder's parameter_sets.csv");
    for (std::size_t k = 0; k < given.scenarios.size(); ++k) {
        const ScenarioPlan& a = given.scenarios[k];
        const ScenarioPlan& b = folder.scenarios[k];
        // The paths differ by nature, one being the user's file and the other the folder's copy,
        // so the contents decide.
        for (std::size_t f = 0; f < a.inputs.size() && f < b.inputs.size(); ++f)
            if (a.inputs[f].bytes != b.inputs[f].bytes)
                differ(a.inputs[f].path + " is not its copy " + b.inputs[f].path +
                       ", from which the draws before ran");
    }
}

}  // namespace

bool draw_finished(const EnsemblePlan& plan, std::size_t s, std::size_t i) {
    return finished(plan.draw_base(s, i) + ".kof", crude_header(plan.scenarios[s].input.run));
}

std::vector<std::size_t> unfinished_draws(const EnsemblePlan& plan) {
    std::vector<std::size_t> todo;
    // Tasks are numbered scenario by scenario. With 3 draws each, draw 2 of scenario 1 is 1 * 3 +
    // 2 = 5, and 5 / 3 and 5 % 3 give the pair back.
    for (std::size_t s = 0; s < plan.scenarios.size(); ++s)
        for (std::size_t i = 0; i < plan.draws(); ++i)
            if (!draw_finished(plan, s, i)) todo.push_back(s * plan.draws() + i);
    return todo;
}

int continue_ensemble(const EnsembleOptions& options, std::FILE* messages, std::FILE* progress) {
    const fs::path dir = fs::absolute(options.continue_dir).lexically_normal();
    // A folder that is no ensemble's is refused before a lock file goes into it.
    read_marker(dir);
    const FolderLock lock = lock_ensemble_folder(
        dir, FolderUse::alone, "wait until it has ended, then continue the ensemble");
    // The marker is read again here, under the lock, since the folder may have changed after the
    // first look.
    EnsemblePlan plan = plan_of_folder(dir);
    std::vector<std::string> names;
    for (const ScenarioPlan& s : plan.scenarios) names.push_back(s.name);
    refuse_linked_parts(dir, names);
    if (!options.runs.empty()) {
        // Setting the output folder keeps plan_ensemble from deriving another one from the first
        // run's name.
        EnsembleOptions given = options;
        given.out = dir.string();
        check_same(plan_ensemble(given), plan);
    }
    const std::vector<std::size_t> todo = unfinished_draws(plan);
    // What writers killed before left of the draws to run and of the tables.
    std::vector<std::string> litter;
    // Leftovers are listed for unfinished draws alone; files beside a finished draw are not
    // touched.
    for (const std::size_t task : todo)
        for (const char* ext : kDrawExtensions)
            litter.push_back(plan.draw_base(task / plan.draws(), task % plan.draws()) + ext);
    for (const char* name : kEnsembleFiles) litter.push_back((dir / name).string());
    remove_stale_partials(litter);

    // Tables chosen on this command line win over those the marker names.
    EnsembleOptions going_on = options;
    if (!options.tables_given) going_on.tables = plan.tables;
    if (!options.quiet) {
        std::fprintf(progress, "%s: %zu of %zu draws finished, %zu to run\n", dir.c_str(),
                     plan.total() - todo.size(), plan.total(), todo.size());
        std::fflush(progress);
    }
    // An empty list is passed on too: run_prepared then starts no draw and goes straight to the
    // tables. The lock is released after this call has returned.
    return run_prepared(plan, going_on, messages, progress, &todo);
}

}  // namespace kes
