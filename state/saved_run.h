#pragma once
// Runs that save their whole state at the end of a month, and runs that go
// on from a saved state. A run resumed from the state of month m writes the
// same output files, byte for byte, as an unbroken run of its own run-control
// file: the records before the branch point come from the state, the rest
// from the months after it. Its settings before the branch point must be
// those of the run that saved the state (state/branch_point.h); after it
// anything may differ.
#include <span>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_options.h"
#include "model/run.h"

namespace kes {

// Where a run saves its state: at the end of the work of a month, into a
// file (which, like every output, takes its name only when the run is
// complete) or into memory (an ensemble's branch point).
struct StateSave {
    int absolute_month = -1;                      // 12 * year + month - 1; -1: no state is saved
    std::string file;                             // the state file; empty: none
    std::vector<unsigned char>* bytes = nullptr;  // the whole state file's bytes; null: none
    std::string option = "--save-state";          // how messages name the month
};

// A run as run_simulation makes it, which saves its state as `save` says.
// A future seed of the request at the month of the state starts after the
// state is saved: the state holds the stream of the run's history.
// Throws Fatal before anything is written when the month lies outside the run.
void run_saving_state(Model& model, const RunRequest& request, const StateSave& save);

// A run of `request` (its seed is not used; its future seed, at the state's
// month or later, is) that goes on from the state in
// `state_file`, the whole bytes of the file named `state_name`, and saves
// its own state when `save` asks for a later month. Refused with a message
// naming the file (Fatal, before any output is created) when the file is not
// a state, is damaged or of another version, or when the run's settings
// before the branch point differ from those of the run that saved it (the
// first difference is named).
void run_resumed(Model& model, const RunRequest& request, std::span<const unsigned char> state_file,
                 const std::string& state_name, const StateSave& save = {});

// kesmodel's entry for --save-state and --resume (programs/kesmodel/main.cpp).
void run_saved_state_command(Model& model, const RunRequest& request, const ModelOptions& options);

}  // namespace kes
