#pragma once
// The ensemble folder and its rules:
// - it is locked (tables/ensemble_folder.h) for as long as one process
//   prepares it, replaces it or runs its draws and tables: a second ensemble
//   into the same folder is refused, naming the one at work there;
// - a folder that does not exist is made, an empty one is used;
// - its first file is its marker, kesmodel-ensemble.txt: the program and its
//   version, the number of draws, the scenarios and the names of their
//   inputs' copies. It makes the folder an ensemble's, and says which of its
//   files are the ensemble's own;
// - a folder that holds anything is refused, unless --force is given and it
//   is an ensemble's (it has a marker, or the version.txt and seeds.csv that
//   kesmodel wrote before it had one): then the files of that ensemble are
//   removed (the tables, seeds.csv, version.txt, tasks.txt, and in each of
//   its scenarios' folders the outputs of its draws, draw_<i>.<extension>
//   for i below its number of draws, and the copies of its inputs), and
//   nothing else; never the --seeds file, nor anything through a symbolic
//   link: a folder whose parts are links is refused, naming them;
// - it receives version.txt, seeds.csv and, per scenario, input/ with a copy
//   of the three input files as they were read, which the draws of a task
//   list run from.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/plan.h"
#include "system/folder_lock.h"

namespace kes {

// What a folder's marker says.
struct EnsembleMarker {
    std::string version;  // of the kesmodel that wrote it
    std::size_t draws = 0;
    struct Scenario {
        std::string name;
        // The names of the copies in <name>/input/: the run-control file,
        // the parameter file, the drug file.
        std::vector<std::string> inputs;
    };
    std::vector<Scenario> scenarios;
    // The tables it writes (a --tables list); empty in a marker from before
    // the choice, which writes the default ones.
    std::string tables;
    // Its draws have parameter sets (the folder's parameter_sets.csv).
    bool parameter_sets = false;
    // The month at whose end its draws' streams start afresh from their
    // future seeds (parameter_sets.csv), as 12 * year + month - 1; -1: none.
    int future_month = -1;
    const Scenario* find(const std::string& name) const;
};

// The names in DIR/<scenario>/input/ of the copies of a scenario's inputs:
// the files' own names, a name taken by an earlier file of the scenario with
// the file's place in front.
std::vector<std::string> input_copy_names(const ScenarioPlan& scenario);

// The marker's text for a plan, and the marker of the folder `dir` read
// back; throws Fatal naming the file and line of what is not a marker.
std::string marker_text(const EnsemblePlan& plan);
EnsembleMarker read_marker(const std::filesystem::path& dir);

// Takes the folder's lock and prepares the folder; the lock is held until
// the result is dropped. Throws Fatal naming the folder, and the file and
// the reason, when it may not or cannot be used.
FolderLock prepare_folder(const EnsemblePlan& plan, bool force);

}  // namespace kes
