/*
 * Passes the command line and two command handlers to start_run.
 */
#include "ensemble/ensemble_command.h"
#include "model/run.h"
#include "state/saved_run.h"

int main(int argc, char** argv) {
    return kes::start_run(argc, argv, kes::run_ensemble_command, kes::run_saved_state_command);
}
