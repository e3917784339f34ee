#pragma once
// The ensemble folder as both programs meet it: the files that are its own,
// its lock (system/folder_lock.h), and the rule that nothing inside it is
// reached through a symbolic link: a link in the place of one of its files
// or folders could make a table overwrite, or a replaced ensemble remove,
// files elsewhere.
#include <filesystem>
#include <string>
#include <vector>

#include "system/folder_lock.h"

namespace kes {

// The marker that makes a folder an ensemble's (ensemble/folder.h), and the
// other files of the folder itself that an ensemble writes.
inline constexpr const char* kEnsembleMarker = "kesmodel-ensemble.txt";
// The tables are those of tables/table_choice.h in either form (a test holds
// the two lists together).
inline constexpr const char* kEnsembleFiles[] = {
    "seeds.csv",      "version.txt",   "tasks.txt",          "draws.csv",       "draws.csv.gz",
    "cells.csv",      "cells.csv.gz",  "ntdmc.csv",          "ntdmc.csv.gz",    "summary.csv",
    "summary.csv.gz", "scenarios.csv", "parameter_sets.csv", "sensitivity.csv", "calibration.csv"};

// The outputs a draw writes, by extension (a branch point's state, .kst, too).
inline constexpr const char* kDrawExtensions[] = {".kof",     ".dko",     ".ag.csv",
                                                  ".tas.csv", ".mda.csv", ".kst"};

// A draw's output: draw_<digits> and an extension (.kof, .dko, the side
// files a run's settings ask for, a branch point's state), or a temporary
// file of one. Sets `draw` to its number when it fits.
bool draw_output_name(const std::string& name, std::size_t* draw = nullptr);

// The parts of the folder `dir` that are symbolic links, by their names in
// it: its own files (the marker and kEnsembleFiles), the folders of the
// scenarios, their input/ folders and what these hold, and the draws'
// outputs. Nothing is followed to find them.
std::vector<std::string> linked_parts(const std::filesystem::path& dir,
                                      const std::vector<std::string>& scenarios);

// Throws Fatal naming the links when there are any.
void refuse_linked_parts(const std::filesystem::path& dir,
                         const std::vector<std::string>& scenarios);

// The tables the folder's marker names (its line "tables LIST"), for
// kesreport --ensemble without --tables; "" when it names none (a marker
// from before the choice of tables, or none at all).
std::string marker_tables(const std::filesystem::path& dir);

// Takes the lock of the ensemble folder `dir` for `use`; throws Fatal naming
// the holder ("the ensemble folder D is in use by ...; " + advice) when it is
// taken. A folder that cannot be locked is worked in all the same, with a
// warning on standard error.
FolderLock lock_ensemble_folder(const std::filesystem::path& dir, FolderUse use,
                                const std::string& advice);

}  // namespace kes
