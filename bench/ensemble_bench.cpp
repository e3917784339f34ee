// The speed of ensembles: draws are independent, so an ensemble should cost
// one draw's time per core. Each iteration times, back to back on the mda
// example (examples/mda/mda.kif):
//   one      one draw alone (draw 0)
//   d15j1    the 15 draws of d15j15 one after another on one worker
//   d15j15   15 draws on 15 worker threads
//   d8j8     8 draws on 8 worker threads
//   d10j1    10 draws one after another on one worker
//   d150j15  150 draws on 15 worker threads
// and reports the ratios d15j15 / one and d150j15 / d10j1 (targets on a
// 15-core machine: 1.15 or less); d15j15 against the mean draw of the same
// 15 seeds (d15j1 / 15), since draws differ in length from seed to seed; and
// d8j8 / one, which a machine shared with other work can still give its
// cores. The load average before and after says how busy the machine was. The tables are timed
// apart (tables150: draws.csv, ntdmc.csv and summary.csv of the 150 draws).
//   build/bin/kes_ensemble_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ensemble/draw_pool.h"
#include "ensemble/ensemble.h"
#include "ensemble/folder.h"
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

kes::EnsemblePlan plan_of(const fs::path& dir, std::size_t draws) {
    kes::EnsembleOptions options;
    options.runs = {std::string(KES_SOURCE_DIR) + "/examples/mda/mda"};
    options.draws = draws;
    options.out = dir.string();
    options.quiet = true;
    kes::EnsemblePlan plan = kes::plan_ensemble(options);
    kes::prepare_folder(plan, true);
    return plan;
}

// Seconds taken by the draws of `plan` on `jobs` workers.
double time_draws(const kes::EnsemblePlan& plan, unsigned jobs) {
    const auto start = Clock::now();
    const auto failures = kes::run_draws(plan, jobs, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!failures.empty()) std::fprintf(stderr, "%s", failures.front().message.c_str());
    return seconds;
}

void EnsembleSpeed(benchmark::State& state) {
    const fs::path scratch =
        fs::temp_directory_path() / ("kes_ensemble_bench_" + std::to_string(getpid()));
    const kes::EnsemblePlan one = plan_of(scratch / "one", 1);
    const kes::EnsemblePlan d15 = plan_of(scratch / "d15", 15);
    const kes::EnsemblePlan d8 = plan_of(scratch / "d8", 8);
    const kes::EnsemblePlan d10 = plan_of(scratch / "d10", 10);
    const kes::EnsemblePlan d150 = plan_of(scratch / "d150", 150);
    const double load_before = load_average();
    double t_one = 0, t_15_serial = 0, t_15 = 0, t_8 = 0, t_10 = 0, t_150 = 0, t_tables = 0;
    for (auto _ : state) {
        t_one += time_draws(one, 1);
        t_15_serial += time_draws(d15, 1);
        t_15 += time_draws(d15, 15);
        t_8 += time_draws(d8, 8);
        t_10 += time_draws(d10, 1);
        t_150 += time_draws(d150, 15);
        const auto start = Clock::now();
        kes::write_ensemble_tables(d150.dir, d150.list());
        t_tables += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_s"] = t_one / n;
    state.counters["d15j1_s"] = t_15_serial / n;
    state.counters["d15j15_s"] = t_15 / n;
    state.counters["d8j8_s"] = t_8 / n;
    state.counters["d10j1_s"] = t_10 / n;
    state.counters["d150j15_s"] = t_150 / n;
    state.counters["tables150_s"] = t_tables / n;
    state.counters["ratio_d15j15_one"] = t_15 / t_one;
    state.counters["ratio_d15j15_mean_draw"] = t_15 / (t_15_serial / 15);
    state.counters["ratio_d8j8_one"] = t_8 / t_one;
    state.counters["ratio_d150j15_d10j1"] = t_150 / t_10;
    state.counters["load_before"] = load_before;
    state.counters["load_after"] = load_average();
    fs::remove_all(scratch);
}

BENCHMARK(EnsembleSpeed)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
