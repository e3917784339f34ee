#pragma once
// The draws of an ensemble on worker threads. Each worker takes the next draw
// in order (scenario by scenario, draws ascending), runs it in a Model of its
// own that lives only for that draw, and takes the next: memory grows with
// the number of workers, not with the number of draws. A draw that fails has
// its outputs removed; the others go on. With a branch point a worker takes
// a draw of every scenario: the first scenario's run, which keeps its state
// at the branch point in memory, then the others, each going on from that
// state.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ensemble/plan.h"
#include "system/progress_line.h"

namespace kes {

struct DrawFailure {
    std::size_t scenario = 0;
    std::size_t draw = 0;
    std::int32_t seed = 0;
    std::string message;  // the run's own message, ending in a line end
};

// "draw i of S (seed N) failed: <its message>", a line for the user;
// `while` ("run to time a draw") is said after the seed.
std::string failure_line(const EnsemblePlan& plan, const DrawFailure& failure,
                         const std::string& when = "");

// When a task of the pool ran, in seconds: its start and end from the start
// of the pool, the processor time its worker spent on it, and the time the
// worker was ready to run but waited for a core (where the system tells it:
// Linux's /proc/thread-self/schedstat; else 0). What remains of the end less
// the start is time the task was blocked: on the disk (a file's sync) or a
// lock.
struct DrawTiming {
    double start = 0.0;
    double end = 0.0;
    double cpu = 0.0;
    double waiting_for_core = 0.0;
    double blocked() const { return end - start - cpu - waiting_for_core; }
};

// The draws run on `jobs` workers (0: one per core), bounded by the cores
// and the memory budget (system/workers.h); a worker the system does not
// start leaves its share to the others, and a failure outside a run fails
// the draw it met, not the process.
// Progress while the draws run, on `progress` (null for none) as `mode`
// says (system/progress_line.h: by default on a terminal only): one line,
// the draws done of all with their rate, the time taken and the time left,
// the draws under way counted by the months they have done. With `timings`,
// the timing of each task in it, in the order they are handed out: a draw
// of a scenario (scenario-major), or with a branch point draw i of every
// scenario. With `todo`, only those tasks are run, in that order (of a plan
// without a branch point: task s * R + i is draw i of scenario s). With
// `ended`, the worker that ran a draw calls ended(s, i) when draw i of
// scenario s has ended well, before it counts as done (the ensemble's
// tables read it there: tables/ensemble_tables.h).
using DrawEnded = std::function<void(std::size_t scenario, std::size_t draw)>;
std::vector<DrawFailure> run_draws(const EnsemblePlan& plan, unsigned jobs, std::FILE* progress,
                                   std::vector<DrawTiming>* timings = nullptr,
                                   ProgressMode mode = ProgressMode::automatic,
                                   const std::vector<std::size_t>* todo = nullptr,
                                   const DrawEnded& ended = {});

}  // namespace kes
