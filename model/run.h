#pragma once
#include <functional>
#include <optional>
#include <string>

#include "input/overrides.h"
#include "model/model.h"

namespace kes {

struct RunInput;

struct RunNames {
    std::string base_name;     // output files: base_name + ".kof", ".dko"
    std::string control_file;  // the run-control file to read
};

// The run name as given, its base name (up to the first '.' of its last path
// component) and the run-control file (the name itself when that component
// holds a '.', else the name + ".kif").
RunNames run_names(const std::string& run_name);

// Seed from "kes_seed.dat" in the working directory: its first integer (0
// means the clock), or 0 when the file does not exist. A seed file that exists
// but cannot be read or does not begin with a whole number is refused (Fatal):
// taking the clock instead would make the run impossible to repeat.
int read_seed_file();

// A seed from the calendar clock: seconds mod 32767, and 32767 in place of 0,
// so that it can be given back with --seed to repeat the run.
int clock_seed();

// One run as a caller asks for it: which run-control file, where the outputs
// go and the seed, already decided (from the command line, the seed file or
// an ensemble's list of seeds).
struct RunRequest {
    std::string control_file;  // the run-control file to read
    std::string base_name;     // output files: base_name + ".kof", ".dko"
    int seed = 0;              // the seed of the random stream; 0 seeds it from the clock
    // The input's warnings on standard error; an ensemble has them printed once,
    // when it checks the input before its draws, not again by every draw.
    bool input_warnings = true;
    // The input already read from control_file and the files it names (an
    // ensemble's, read once before its draws): the run starts from a copy of
    // it and reads no input file. Null: the files are read.
    const RunInput* input = nullptr;
    // Values set by name (--set), applied to the files' text as they are
    // read (input/overrides.h); not with `input`, which has them already.
    std::vector<Override> overrides{};
    // The months as reference_month makes them (run_reference_months).
    bool reference_months = false;
    // The temporary files of the run's outputs that writers killed before
    // left are removed first (remove_stale_partials); not in an ensemble's
    // folder, which its preparation cleared.
    bool clears_litter = true;
    // Null, or where the run says how far it has come (model/run_progress.h).
    RunProgress* progress = nullptr;
    // How the months' persons are made (model/person_kernel.h); none: as
    // KES_SIMD_TARGET says, else the widest the processor runs.
    std::optional<SimdTarget> simd{};
    // Where the stream starts afresh (--future-seed; Model::future).
    FutureSeed future{};
};

// A whole run: input, crude output file, seed, set-up, the months, the end.
// A run seeded from the clock says so on standard error, with the seed it took.
// Throws Fatal on any failure; the caller reports it and removes the outputs
// (remove_failed_outputs). Reads nothing from the working directory but the
// files the request and the input name.
void run_simulation(Model& model, const RunRequest& request);

// The same for the named scenario, seeded from the seed file.
void run_simulation(Model& model, const std::string& run_name);

// Runs `body` on a model of its own as kesmodel runs a run: on a failure
// its message is printed on standard output and the run's outputs removed
// (remove_failed_outputs). Returns the exit status.
int run_and_report(const std::function<void(Model&)>& body);

// After a failed run: closes what is open and removes the run's temporary
// output files, so nothing incomplete is left that could pass for a result
// (an earlier run's files of the same names stay as they were).
void remove_failed_outputs(Model& model);

// The monthly loop, month 0 to n_months (run_month for each, model/month.h),
// then end_run.
void run_months(Model& model);

// The same with every month as reference_month makes it: the same outputs,
// more slowly. For the tests that hold run_month to the reference.
void run_reference_months(Model& model);

// The steps of run_simulation, for the runs that add to them (a run that
// saves its state, or goes on from one: state/). The input of the request
// read, with its warnings unless the request says otherwise (or copied, when
// the request holds it):
void read_run_input(Model& model, const RunRequest& request);
// The stream seeded with the request's seed (0: from the clock, which the run
// then says on standard error), and the request's future seed taken, whose
// month must lie within the run (else Fatal):
void seed_run(Model& model, const RunRequest& request);
// The request's future seed taken by a run that goes on from the end of
// month `from` (of the run): the future's month must not be before it (the
// stream until then is the state's), nor after the run's end (else Fatal).
void take_future_seed(Model& model, const RunRequest& request, int from);
// The stream started afresh from the future seed (at the end of its month).
void start_future(Model& model);

// A caller's part in the loop: after the work of month `month`, call(model),
// and with `stop` the loop ends there.
struct MonthEndHook {
    int month = -1;  // none
    std::function<void(Model&)> call;
    bool stop = false;
};

// The loop from month `first_month` to n_months (or the hook's month, when it
// stops there), without end_run. The month at whose end the hook is called
// ends with its own work only, so that the state there is that of the
// unbroken run.
void run_months_from(Model& model, int first_month, const MonthEndHook& hook = {});

// Completes the output files and gives them their names (finish_outputs).
void end_run(Model& model);

// `kesmodel --check`: reads and checks the run-control file, the files it
// names (with the overrides applied) and (without a seed from the command
// line) the seed file; lists every
// error on `out` and every warning on `warnings`, then a count of both on
// `out`. Runs nothing and writes no file. Returns 1 when there is an error.
int check_input(const std::string& control_file, bool check_seed_file, std::FILE* out,
                std::FILE* warnings, std::span<const Override> overrides = {});

}  // namespace kes
