#include "ensemble/draw_pool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ensemble/parameter_sets.h"
#include "model/model.h"
#include "model/run.h"
#include "state/saved_run.h"
#include "system/fatal.h"
#include "system/progress_line.h"
#include "system/workers.h"

namespace kes {

std::string failure_line(const EnsemblePlan& plan, const DrawFailure& failure,
                         const std::string& when) {
    return "draw " + std::to_string(failure.draw) + " of " + plan.scenarios[failure.scenario].name +
           " (seed " + std::to_string(failure.seed) + ")" +
           (when.empty() ? "" : ", " + when + ",") + " failed: " + failure.message;
}

namespace {

using Clock = std::chrono::steady_clock;

// What the workers share, all of it under the one mutex.
struct PoolState {
    std::mutex mutex;
    std::condition_variable changed;
    // The next task to hand out: a draw of a scenario, scenario-major; with a
    // branch point, a draw of every scenario.
    std::size_t next = 0;
    std::size_t done = 0;
    std::vector<std::size_t> done_in_scenario;
    std::vector<std::size_t> failed_in_scenario;
    std::vector<DrawFailure> failures;
    // Null, or one entry per task: each written only by the worker that runs
    // that task, and read when all workers have ended.
    DrawTiming* timings = nullptr;
    Clock::time_point start;
    // Null, or one per worker: how far its draw has come, for the display.
    RunProgress* progress = nullptr;
    // Null, or the tasks to run (the others are done already).
    const std::vector<std::size_t>* todo = nullptr;
    // Called as a draw ends well (may be empty).
    const DrawEnded* ended = nullptr;
    // The draws to run: the plan's, or those of `todo`.
    std::size_t draws_to_run = 0;
};

// Seconds the calling thread has been ready to run but waited for a core:
// the second field of Linux's schedstat (nanoseconds); 0 where there is none.
double thread_core_wait_seconds() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (f == nullptr) return 0.0;
    unsigned long long on_core = 0, waiting = 0;
    const bool read = std::fscanf(f, "%llu %llu", &on_core, &waiting) == 2;
    std::fclose(f);
    return read ? static_cast<double>(waiting) * 1e-9 : 0.0;
}

// Runs `body` on a model of its own that lives only for it; returns "" or
// the run's failure message, having removed that run's outputs.
std::string run_capturing(const std::function<void(Model&)>& body) {
    std::string message;
    std::unique_ptr<Model> model;
    try {
        // Inside: a model that memory cannot hold fails its draw, not the process.
        model = std::make_unique<Model>();
        body(*model);
        return message;
    } catch (...) {
        message = failure_message("the run failed: ");
    }
    if (model) remove_failed_outputs(*model);
    if (message.empty() || message.back() != '\n') message += '\n';
    return message;
}

RunRequest draw_request(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                        RunProgress* progress) {
    RunRequest request;
    request.progress = progress;
    request.control_file = plan.scenarios[s].control_file;
    request.base_name = plan.draw_base(s, i);
    request.seed = plan.seeds[i];
    if (!plan.future_seeds.empty()) request.future = {plan.future_month, plan.future_seeds[i]};
    request.input_warnings = false;            // printed once, when the plan read the input
    request.input = &plan.scenarios[s].input;  // as the plan read it, whatever the files hold now
    request.clears_litter = false;             // the folder's preparation cleared it
    return request;
}

// Runs `body` with the request of draw i of scenario s; a draw with a
// parameter set has the input of its own, made from the scenario's.
template <class Body>
void with_request(const EnsemblePlan& plan, std::size_t s, std::size_t i, RunProgress* progress,
                  Body&& body) {
    RunRequest request = draw_request(plan, s, i, progress);
    if (plan.parameter_sets.empty()) {
        body(request);
        return;
    }
    const RunInput input = draw_input(plan, s, i);
    request.input = &input;
    body(request);
}

// One draw, exactly the single run with its seed, output name and set.
std::string run_one_draw(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                         RunProgress* progress) {
    return run_capturing([&](Model& m) {
        with_request(plan, s, i, progress, [&](const RunRequest& r) { run_simulation(m, r); });
    });
}

// Draw i of every scenario from one burn-in: the first scenario's run saves
// its state at the branch point in memory, and the others go on from it.
// Calls done(s, message) as each scenario's draw ends.
template <class Done>
void run_branched_draw(const EnsemblePlan& plan, std::size_t i, RunProgress* progress,
                       Done&& done) {
    std::vector<unsigned char> state;
    StateSave save;
    save.absolute_month = plan.branch_at;
    save.bytes = &state;
    save.option = "--branch-at";
    const std::string first = run_capturing([&](Model& m) {
        with_request(plan, 0, i, progress,
                     [&](const RunRequest& r) { run_saving_state(m, r, save); });
    });
    done(0, first);
    const std::string name = "the branch point of draw " + std::to_string(i);
    for (std::size_t s = 1; s < plan.scenarios.size(); ++s) {
        if (state.empty()) {
            done(s, "its burn-in, shared with " + plan.scenarios.front().name +
                        ", failed before the branch point: " + first);
            continue;
        }
        done(s, run_capturing([&](Model& m) {
                 with_request(plan, s, i, progress,
                              [&](const RunRequest& r) { run_resumed(m, r, state, name); });
             }));
    }
}

void worker(const EnsemblePlan& plan, PoolState& state, unsigned w) {
    const bool branched = plan.branch_at >= 0;
    const std::size_t draws = plan.draws();
    const std::size_t tasks = state.todo != nullptr ? state.todo->size()
                              : branched            ? draws
                                                    : plan.total();
    RunProgress* const progress = state.progress != nullptr ? &state.progress[w] : nullptr;
    const auto done = [&](std::size_t s, std::size_t i, std::string message) {
        if (message.empty() && *state.ended) (*state.ended)(s, i);
        // The ended draw counts whole from now on, no longer in part.
        if (progress != nullptr) progress->months.store(0, std::memory_order_relaxed);
        {
            std::lock_guard lock(state.mutex);
            ++state.done;
            ++state.done_in_scenario[s];
            if (!message.empty()) {
                ++state.failed_in_scenario[s];
                state.failures.push_back({s, i, plan.seeds[i], std::move(message)});
            }
        }
        state.changed.notify_one();
    };
    for (;;) {
        std::size_t task;
        {
            std::lock_guard lock(state.mutex);
            if (state.next >= tasks) return;
            task = state.todo != nullptr ? (*state.todo)[state.next] : state.next;
            ++state.next;
        }
        const bool timed = state.timings != nullptr;
        const double wait_before = timed ? thread_core_wait_seconds() : 0.0;
        const double cpu_before = timed ? thread_cpu_seconds() : 0.0;
        const Clock::time_point started = Clock::now();
        // The scenarios of the task whose draws have ended: with a failure
        // outside a run, the others fail with it, so that every draw is
        // counted and nothing leaves the thread.
        std::size_t ended = 0;
        try {
            if (branched) {
                run_branched_draw(plan, task, progress, [&](std::size_t s, std::string message) {
                    ++ended;
                    done(s, task, std::move(message));
                });
            } else {
                const std::size_t s = task / draws;
                const std::size_t i = task % draws;
                std::string message = run_one_draw(plan, s, i, progress);
                ended = 1;
                done(s, i, std::move(message));
            }
        } catch (...) {
            const bool memory = [] {
                try {
                    throw;
                } catch (const std::bad_alloc&) {
                    return true;
                } catch (...) {
                    return false;
                }
            }();
            const char* why = memory ? "memory full\n" : "the worker failed\n";
            if (branched) {
                for (std::size_t s = ended; s < plan.scenarios.size(); ++s) done(s, task, why);
            } else if (ended == 0) {
                done(task / draws, task % draws, why);
            }
        }
        if (timed) {
            DrawTiming& t = state.timings[task];
            t.start = std::chrono::duration<double>(started - state.start).count();
            t.end = std::chrono::duration<double>(Clock::now() - state.start).count();
            t.cpu = thread_cpu_seconds() - cpu_before;
            t.waiting_for_core = thread_core_wait_seconds() - wait_before;
        }
    }
}

// The draws done of all, with those under way counted by the months they
// have done; their rate, the time taken and the time left.
class ProgressDisplay {
public:
    ProgressDisplay(const EnsemblePlan& plan, std::FILE* out, ProgressMode mode)
        : plan_(plan), line_(out, mode), start_(Clock::now()) {}

    bool active() const { return line_.active(); }

    // Called on the main thread with the shared state locked.
    void show(const PoolState& state, const std::vector<RunProgress>& running, bool last) {
        if (!line_.active()) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::size_t total = state.draws_to_run;
        double under_way = 0.0;
        for (const RunProgress& p : running) under_way += p.share();
        // A task of a branched ensemble is a draw of every scenario.
        if (plan_.branch_at >= 0) under_way *= static_cast<double>(plan_.scenarios.size());
        char rate[64] = "";
        if (state.done > 0 && elapsed > 0.0)
            std::snprintf(rate, sizeof rate, " (%.3g a second)",
                          static_cast<double>(state.done) / elapsed);
        std::string text = std::to_string(state.done) + "/" + std::to_string(total) +
                           " draws done" + rate + ", " + clock_text(elapsed) + " elapsed";
        if (!state.failures.empty())
            text += ", " + std::to_string(state.failures.size()) + " failed";
        if (!last)
            text += time_left_text(
                std::min(1.0, (static_cast<double>(state.done) + under_way) /
                                  static_cast<double>(std::max<std::size_t>(total, 1))),
                elapsed);
        line_.show(text, last);
    }

private:
    const EnsemblePlan& plan_;
    ProgressLine line_;
    Clock::time_point start_;
};

}  // namespace

std::vector<DrawFailure> run_draws(const EnsemblePlan& plan, unsigned jobs, std::FILE* progress,
                                   std::vector<DrawTiming>* timings, ProgressMode mode,
                                   const std::vector<std::size_t>* todo, const DrawEnded& ended) {
    PoolState state;
    state.ended = &ended;
    state.start = std::chrono::steady_clock::now();
    state.done_in_scenario.assign(plan.scenarios.size(), 0);
    state.failed_in_scenario.assign(plan.scenarios.size(), 0);
    const std::size_t all_tasks = plan.branch_at >= 0 ? plan.draws() : plan.total();
    const std::size_t tasks = todo != nullptr ? todo->size() : all_tasks;
    state.todo = todo;
    // A task of a branched ensemble is a draw of every scenario.
    state.draws_to_run = todo == nullptr
                             ? plan.total()
                             : todo->size() * (plan.branch_at >= 0 ? plan.scenarios.size() : 1);
    if (timings != nullptr) {
        timings->assign(all_tasks, DrawTiming{});
        state.timings = timings->data();
    }
    const unsigned n_workers = bounded_workers(jobs, tasks);
    state.failures.reserve(state.draws_to_run);
    ProgressDisplay display(plan, progress, mode);
    std::vector<RunProgress> running(display.active() ? n_workers : 0);
    if (display.active()) state.progress = running.data();
    {
        std::vector<std::jthread> workers;
        workers.reserve(n_workers);
        // A thread the system does not give leaves the work to those it gave,
        // or, with none, to this one.
        try {
            for (unsigned w = 0; w < n_workers; ++w)
                workers.emplace_back([&plan, &state, w] { worker(plan, state, w); });
        } catch (const std::system_error&) {
        }
        if (workers.empty()) worker(plan, state, 0);
        std::unique_lock lock(state.mutex);
        for (;;) {
            const bool last = state.done == state.draws_to_run;
            display.show(state, running, last);
            if (last) break;
            state.changed.wait_for(lock, std::chrono::milliseconds(250));
        }
    }
    std::sort(state.failures.begin(), state.failures.end(),
              [](const DrawFailure& a, const DrawFailure& b) {
                  return a.scenario != b.scenario ? a.scenario < b.scenario : a.draw < b.draw;
              });
    return std::move(state.failures);
}

}  // namespace kes
