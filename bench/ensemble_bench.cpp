// The speed of ensembles: draws are independent, so an ensemble should cost
// one draw's time per core. Each iteration times, back to back on the mda
// example (examples/mda/mda.kif):
//   one      one draw alone (draw 0)
//   d15j1    the 15 draws of d15j15 one after another on one worker
//   d15j15   15 draws on 15 worker threads
//   d15p15   the same 15 draws in 15 processes of their own, started together
//            (forked from this one, each the single run with the draw's seed)
//   d8j8     8 draws on 8 worker threads
//   d10j1    10 draws one after another on one worker
//   d150j15  150 draws on 15 worker threads
// and reports the ratios d15j15 / one and d150j15 / d10j1 (targets on a
// 15-core machine: 1.15 or less); d15j15 against the mean draw of the same
// 15 seeds (d15j1 / 15), since draws differ in length from seed to seed; and
// d8j8 / one, which a machine shared with other work can still give its
// cores. The tables are timed apart (tables150: draws.csv, ntdmc.csv and
// summary.csv of the 150 draws), and so is the whole of kesmodel --draws 15
// --jobs 15 (whole15: the plan, the folder, the draws and the tables) against
// draw 0 alone. Each time on the clock is the least of five iterations.
//
// Where the time of d15j15 goes, from each draw's start, end, processor time
// and wait for a core (ensemble/draw_pool.h), in shares whose product is
// about ratio_d15j15_one:
//   ratio_slowest_one     processor time of the slowest of the 15 draws over
//                         draw 0's, both alone (in d15j1): what the seeds
//                         cost, since 15 draws on 15 workers last as long as
//                         their slowest one, whatever runs them
//   ratio_d15j15_slowest  d15j15 over that slowest draw's processor time
//                         alone: all the rest, made of
//   ratio_cpu_j15_j1      processor time of the 15 draws at once over the
//                         same draws one at a time: what sharing the machine
//                         (caches, memory, clock speed) costs each draw
//   core_wait_d15j15_s    the longest a draw of d15j15 was ready to run but
//                         waited for a core (other work on the machine)
//   blocked_d15j15_s      the longest a draw of d15j15 was blocked (syncing
//                         its files to the disk, a lock)
//   last_start_d15j15_s   when the last worker took its draw
// and, to tell what running in one process costs from all of the above:
//   ratio_d15j15_d15p15   worker threads in one process over processes of
//                         their own, for the same draws at the same time
//   ratio_cpu_p15_j1      the processes' processor time over d15j1's
// and, for what the machine gives 15 threads of any program at that moment:
//   ratio_yard15_yard1    15 threads of fixed arithmetic against one, timed
//                         just before d15j15 (1 on 15 free cores)
// For d150j15, core_wait_d150j15_s and blocked_d150j15_s are those times
// summed over its draws per worker (the sum over 15).
// The load average before and after says how busy the machine was.
//   build/bin/kes_ensemble_bench
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ensemble/draw_pool.h"
#include "ensemble/ensemble.h"
#include "ensemble/folder.h"
#include "model/model.h"
#include "model/run.h"
#include "tables/ensemble_tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double load_average() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

kes::EnsembleOptions options_of(const fs::path& dir, std::size_t draws) {
    kes::EnsembleOptions options;
    options.runs = {std::string(KES_SOURCE_DIR) + "/examples/mda/mda"};
    options.draws = draws;
    options.out = dir.string();
    options.quiet = true;
    return options;
}

kes::EnsemblePlan plan_of(const fs::path& dir, std::size_t draws) {
    kes::EnsemblePlan plan = kes::plan_ensemble(options_of(dir, draws));
    kes::prepare_folder(plan, true);
    return plan;
}

// Seconds taken by the draws of `plan` on `jobs` workers.
double time_draws(const kes::EnsemblePlan& plan, unsigned jobs,
                  std::vector<kes::DrawTiming>* timings = nullptr) {
    const auto start = Clock::now();
    const auto failures = kes::run_draws(plan, jobs, nullptr, timings);
    const double seconds = seconds_since(start);
    if (!failures.empty()) std::fprintf(stderr, "%s", failures.front().message.c_str());
    return seconds;
}

// Seconds taken by the whole ensemble as kesmodel --draws makes it: the plan,
// the folder, the draws and the tables.
double time_whole(const kes::EnsembleOptions& options) {
    const auto start = Clock::now();
    const int status = kes::run_ensemble(options, stderr, nullptr);
    const double seconds = seconds_since(start);
    if (status != 0) std::fprintf(stderr, "the whole ensemble failed\n");
    return seconds;
}

// Seconds taken by the draws of `plan` (one scenario) in a process each,
// started together; each process's processor time in `cpu`.
double time_processes(const kes::EnsemblePlan& plan, std::vector<double>& cpu) {
    const std::size_t n = plan.draws();
    std::vector<pid_t> children(n, -1);
    std::vector<int> pipes(n, -1);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
        int fd[2];
        if (pipe(fd) != 0) break;
        const pid_t child = fork();
        if (child == 0) {
            close(fd[0]);
            const double before = cpu_seconds();
            int status = 0;
            try {
                auto model = std::make_unique<kes::Model>();
                kes::RunRequest request;
                request.control_file = plan.scenarios[0].control_file;
                request.base_name = plan.draw_base(0, i);
                request.seed = plan.seeds[i];
                request.input_warnings = false;
                kes::run_simulation(*model, request);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "draw %zu: %s", i, e.what());
                status = 1;
            }
            const double used = cpu_seconds() - before;
            if (write(fd[1], &used, sizeof used) != sizeof used) status = 1;
            _exit(status);
        }
        close(fd[1]);
        children[i] = child;
        pipes[i] = fd[0];
    }
    cpu.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (pipes[i] < 0) continue;
        if (read(pipes[i], &cpu[i], sizeof cpu[i]) != sizeof cpu[i]) cpu[i] = 0.0;
        close(pipes[i]);
        if (children[i] > 0) waitpid(children[i], nullptr, 0);
    }
    return seconds_since(start);
}

// The machine's own share, as a yardstick: seconds for `threads` threads
// started together, each doing the same fixed arithmetic (about one draw's
// time alone) on no memory but its registers. On free cores 15 take as long
// as one; what more they take is other work on the machine (or cores that
// are not whole, as SMT siblings), whatever the program.
double time_yardstick(unsigned threads) {
    std::atomic<std::uint64_t> sink{0};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (unsigned w = 0; w < threads; ++w)
            workers.emplace_back([&sink, w] {
                std::uint64_t x = 0x9E3779B97F4A7C15ull + w, sum = 0;
                for (long k = 0; k < 36'000'000; ++k) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    sum += x >> 11;
                }
                sink += sum;
            });
    }
    const double seconds = seconds_since(start);
    benchmark::DoNotOptimize(sink.load());
    return seconds;
}

double cpu_sum(const std::vector<kes::DrawTiming>& timings) {
    double sum = 0.0;
    for (const auto& t : timings) sum += t.cpu;
    return sum;
}

void EnsembleSpeed(benchmark::State& state) {
    const fs::path scratch =
        fs::temp_directory_path() / ("kes_ensemble_bench_" + std::to_string(getpid()));
    const kes::EnsemblePlan one = plan_of(scratch / "one", 1);
    const kes::EnsemblePlan d15 = plan_of(scratch / "d15", 15);
    const kes::EnsemblePlan d8 = plan_of(scratch / "d8", 8);
    const kes::EnsemblePlan d10 = plan_of(scratch / "d10", 10);
    const kes::EnsemblePlan d150 = plan_of(scratch / "d150", 150);
    kes::EnsembleOptions whole = options_of(scratch / "whole", 15);
    whole.jobs = 15;
    whole.force = true;
    const double load_before = load_average();
    // Times on the clock: the least of the iterations (a moment when other
    // work took a core is not the ensemble's); processor times and waits:
    // summed, as means.
    constexpr double kNone = 1e300;
    double t_yard1 = kNone, t_yard15 = kNone;
    double t_one = kNone, t_15_serial = kNone, t_15 = kNone, t_15p = kNone, t_8 = kNone,
           t_10 = kNone, t_150 = kNone, t_tables = kNone, t_whole = kNone;
    const auto least = [](double& best, double seconds) { best = std::min(best, seconds); };
    double slowest_cpu = 0, one_cpu = 0, cpu_serial = 0, cpu_threads = 0, cpu_processes = 0,
           core_wait = 0, blocked = 0, last_start = 0, core_wait_150 = 0, blocked_150 = 0;
    std::vector<kes::DrawTiming> serial, threads, alone, many;
    std::vector<double> processes;
    for (auto _ : state) {
        least(t_one, time_draws(one, 1, &alone));
        least(t_15_serial, time_draws(d15, 1, &serial));
        least(t_yard1, time_yardstick(1));
        least(t_yard15, time_yardstick(15));
        least(t_15, time_draws(d15, 15, &threads));
        least(t_15p, time_processes(d15, processes));
        least(t_8, time_draws(d8, 8));
        least(t_10, time_draws(d10, 1));
        least(t_150, time_draws(d150, 15, &many));
        const auto start = Clock::now();
        kes::write_ensemble_tables(d150.dir, d150.list(),
                                   kes::choose_tables("draws,ntdmc,summary"));
        least(t_tables, seconds_since(start));
        least(t_whole, time_whole(whole));

        double longest = 0;
        for (const auto& t : serial) longest = std::max(longest, t.cpu);
        slowest_cpu += longest;
        one_cpu += alone.front().cpu;
        double waited = 0, stalled = 0, started = 0;
        for (const auto& t : threads) {
            waited = std::max(waited, t.waiting_for_core);
            stalled = std::max(stalled, t.blocked());
            started = std::max(started, t.start);
        }
        core_wait += waited;
        blocked += stalled;
        last_start += started;
        for (const auto& t : many) {
            core_wait_150 += t.waiting_for_core / 15;
            blocked_150 += t.blocked() / 15;
        }
        cpu_serial += cpu_sum(serial);
        cpu_threads += cpu_sum(threads);
        cpu_processes += std::accumulate(processes.begin(), processes.end(), 0.0);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_s"] = t_one;
    state.counters["d15j1_s"] = t_15_serial;
    state.counters["d15j15_s"] = t_15;
    state.counters["d15p15_s"] = t_15p;
    state.counters["d8j8_s"] = t_8;
    state.counters["d10j1_s"] = t_10;
    state.counters["d150j15_s"] = t_150;
    state.counters["tables150_s"] = t_tables;
    state.counters["whole15_s"] = t_whole;
    state.counters["ratio_whole15_one"] = t_whole / t_one;
    state.counters["ratio_d15j15_one"] = t_15 / t_one;
    state.counters["ratio_d15j15_mean_draw"] = t_15 / (t_15_serial / 15);
    state.counters["ratio_d8j8_one"] = t_8 / t_one;
    state.counters["ratio_d150j15_d10j1"] = t_150 / t_10;
    state.counters["ratio_slowest_one"] = slowest_cpu / one_cpu;
    state.counters["ratio_d15j15_slowest"] = t_15 / (slowest_cpu / n);
    state.counters["ratio_cpu_j15_j1"] = cpu_threads / cpu_serial;
    state.counters["core_wait_d15j15_s"] = core_wait / n;
    state.counters["blocked_d15j15_s"] = blocked / n;
    state.counters["last_start_d15j15_s"] = last_start / n;
    state.counters["ratio_d15j15_d15p15"] = t_15 / t_15p;
    state.counters["ratio_cpu_p15_j1"] = cpu_processes / cpu_serial;
    state.counters["core_wait_d150j15_s"] = core_wait_150 / n;
    state.counters["blocked_d150j15_s"] = blocked_150 / n;
    state.counters["ratio_yard15_yard1"] = t_yard15 / t_yard1;
    state.counters["load_before"] = load_before;
    state.counters["load_after"] = load_average();
    fs::remove_all(scratch);
}

BENCHMARK(EnsembleSpeed)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
