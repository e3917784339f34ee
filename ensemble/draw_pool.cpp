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
#include "system/workers.h"

namespace kes {

std::string clock_text(double seconds) {
    const auto total = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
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
};

// Processor time of the calling thread, in seconds.
double thread_cpu_seconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

RunRequest draw_request(const EnsemblePlan& plan, std::size_t s, std::size_t i) {
    RunRequest request;
    request.control_file = plan.scenarios[s].control_file;
    request.base_name = plan.draw_base(s, i);
    request.seed = plan.seeds[i];
    request.input_warnings = false;            // printed once, when the plan read the input
    request.input = &plan.scenarios[s].input;  // as the plan read it, whatever the files hold now
    request.clears_litter = false;             // the folder's preparation cleared it
    return request;
}

// Runs `body` with the request of draw i of scenario s; a draw with a
// parameter set has the input of its own, made from the scenario's.
template <class Body>
void with_request(const EnsemblePlan& plan, std::size_t s, std::size_t i, Body&& body) {
    RunRequest request = draw_request(plan, s, i);
    if (plan.parameter_sets.empty()) {
        body(request);
        return;
    }
    const RunInput input = draw_input(plan, s, i);
    request.input = &input;
    body(request);
}

// One draw, exactly the single run with its seed, output name and set.
std::string run_one_draw(const EnsemblePlan& plan, std::size_t s, std::size_t i) {
    return run_capturing([&](Model& m) {
        with_request(plan, s, i, [&](const RunRequest& r) { run_simulation(m, r); });
    });
}

// Draw i of every scenario from one burn-in: the first scenario's run saves
// its state at the branch point in memory, and the others go on from it.
// Calls done(s, message) as each scenario's draw ends.
template <class Done>
void run_branched_draw(const EnsemblePlan& plan, std::size_t i, Done&& done) {
    std::vector<unsigned char> state;
    StateSave save;
    save.absolute_month = plan.branch_at;
    save.bytes = &state;
    save.option = "--branch-at";
    const std::string first = run_capturing([&](Model& m) {
        with_request(plan, 0, i, [&](const RunRequest& r) { run_saving_state(m, r, save); });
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
                 with_request(plan, s, i,
                              [&](const RunRequest& r) { run_resumed(m, r, state, name); });
             }));
    }
}

void worker(const EnsemblePlan& plan, PoolState& state) {
    const bool branched = plan.branch_at >= 0;
    const std::size_t draws = plan.draws();
    const std::size_t tasks = branched ? draws : plan.total();
    const auto done = [&](std::size_t s, std::size_t i, std::string message) {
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
            task = state.next++;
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
                run_branched_draw(plan, task, [&](std::size_t s, std::string message) {
                    ++ended;
                    done(s, task, std::move(message));
                });
            } else {
                const std::size_t s = task / draws;
                const std::size_t i = task % draws;
                std::string message = run_one_draw(plan, s, i);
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

class ProgressDisplay {
public:
    ProgressDisplay(const EnsemblePlan& plan, std::FILE* out)
        : plan_(plan),
          out_(out),
          terminal_(out != nullptr && isatty(fileno(out)) != 0),
          reported_(plan.scenarios.size(), false),
          start_(Clock::now()) {}

    // Called on the main thread with the shared state locked.
    void show(const PoolState& state, bool last) {
        if (out_ == nullptr) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (terminal_) {
            // Redrawn at most five times a second, and once at the end.
            const Clock::time_point now = Clock::now();
            if (!last && shown_ && now - shown_at_ < std::chrono::milliseconds(200)) return;
            shown_ = true;
            shown_at_ = now;
            const std::size_t total = plan_.total();
            std::string line = std::to_string(state.done) + "/" + std::to_string(total) +
                               " draws done, " + clock_text(elapsed) + " elapsed";
            if (!state.failures.empty())
                line += ", " + std::to_string(state.failures.size()) + " failed";
            if (!last && state.done > 0)
                line += ", about " +
                        clock_text(elapsed * static_cast<double>(total - state.done) /
                                   static_cast<double>(state.done)) +
                        " left";
            std::fprintf(out_, "\r\033[K%s%s", line.c_str(), last ? "\n" : "");
        } else {
            for (std::size_t s = 0; s < plan_.scenarios.size(); ++s) {
                if (reported_[s] || state.done_in_scenario[s] < plan_.draws()) continue;
                reported_[s] = true;
                std::fprintf(out_, "%s: %zu draws done", plan_.scenarios[s].name.c_str(),
                             plan_.draws());
                if (state.failed_in_scenario[s] > 0)
                    std::fprintf(out_, ", %zu failed", state.failed_in_scenario[s]);
                std::fprintf(out_, ", %s elapsed\n", clock_text(elapsed).c_str());
            }
        }
        std::fflush(out_);
    }

private:
    const EnsemblePlan& plan_;
    std::FILE* out_;
    bool terminal_;
    std::vector<bool> reported_;
    Clock::time_point start_;
    bool shown_ = false;
    Clock::time_point shown_at_;
};

}  // namespace

std::vector<DrawFailure> run_draws(const EnsemblePlan& plan, unsigned jobs, std::FILE* progress,
                                   std::vector<DrawTiming>* timings) {
    PoolState state;
    state.start = std::chrono::steady_clock::now();
    state.done_in_scenario.assign(plan.scenarios.size(), 0);
    state.failed_in_scenario.assign(plan.scenarios.size(), 0);
    const std::size_t tasks = plan.branch_at >= 0 ? plan.draws() : plan.total();
    if (timings != nullptr) {
        timings->assign(tasks, DrawTiming{});
        state.timings = timings->data();
    }
    const unsigned n_workers = bounded_workers(jobs, tasks);
    state.failures.reserve(plan.total());
    ProgressDisplay display(plan, progress);
    {
        std::vector<std::jthread> workers;
        workers.reserve(n_workers);
        // A thread the system does not give leaves the work to those it gave,
        // or, with none, to this one.
        try {
            for (unsigned w = 0; w < n_workers; ++w)
                workers.emplace_back([&plan, &state] { worker(plan, state); });
        } catch (const std::system_error&) {
        }
        if (workers.empty()) worker(plan, state);
        std::unique_lock lock(state.mutex);
        for (;;) {
            const bool last = state.done == plan.total();
            display.show(state, last);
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
