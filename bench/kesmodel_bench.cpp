// Whole runs of the two benchmark communities at 10^3 to 10^6 persons, timed
// from reading the input to closing the crude output file, on one core:
//   build/bin/kes_bench                                   # every size
//   build/bin/kes_bench --benchmark_filter='light/.*/persons:(1|10|100)000/'
// Counters: person-months and worm-months per second, the time per
// person-month, worms per person (worm-months per person-month), and the
// bytes the population store holds per person and per worm at its peak. The
// work and the memory come from one untimed counting run before the timed
// ones (bench/scaling.h). bench/compare.py compares two builds side by side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/scaling.h"
#include "model/run.h"
#include "system/progress_line.h"

namespace {

namespace fs = std::filesystem;
using kes::bench::Community;

constexpr int kYears = 20;

// `settings`: programme settings appended to the run-control file ("" none).
// `progress`: the run says how far it has come, and a thread reads that five
// times a second and writes a line of it to /dev/null, as kesmodel's display
// does on a terminal.
void whole_run(benchmark::State& state, const Community& community, int persons, int years,
               const std::string& settings = "", bool progress = false) {
    const fs::path scratch = fs::temp_directory_path() / ("kes_bench_" + std::to_string(getpid()));
    const std::string run = kes::bench::write_scenario(community, persons, years, scratch);
    if (!settings.empty()) {
        std::ofstream kif(scratch / (run + ".kif"), std::ios::app);
        kif << settings;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(scratch);
    const kes::bench::RunCounts counts = kes::bench::count_run(run);
    std::FILE* null = progress ? std::fopen("/dev/null", "w") : nullptr;
    for (auto _ : state) {
        kes::Model model;
        if (!progress) {
            kes::run_simulation(model, run);
            continue;
        }
        kes::RunProgress shown;
        kes::ProgressLine line(null, kes::ProgressMode::always);
        kes::ProgressTicker ticker(std::chrono::milliseconds(200), [&](bool last) {
            line.show(std::to_string(shown.done.load(std::memory_order_relaxed)) + " of " +
                          std::to_string(shown.months.load(std::memory_order_relaxed)),
                      last);
        });
        kes::RunRequest request{run + ".kif", run, kes::read_seed_file()};
        request.progress = &shown;
        kes::run_simulation(model, request);
    }
    if (null != nullptr) std::fclose(null);
    fs::current_path(previous);
    fs::remove_all(scratch);

    using benchmark::Counter;
    const auto pm = static_cast<double>(counts.person_months);
    const auto wm = static_cast<double>(counts.worm_months);
    state.counters["person_months/s"] = Counter(pm, Counter::kIsIterationInvariantRate);
    state.counters["worm_months/s"] = Counter(wm, Counter::kIsIterationInvariantRate);
    state.counters["s/person_month"] =
        Counter(pm, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["worms/person"] = counts.worms_per_person();
    state.counters["bytes/person"] = counts.bytes_per_person();
    state.counters["bytes/worm"] = counts.bytes_per_worm();
}

const bool registered = [] {
    for (const Community& community : kes::bench::communities()) {
        for (const int persons : {1000, 10000, 20000, 100000, 1000000}) {
            const std::string name = "WholeRun/" + community.name +
                                     "/persons:" + std::to_string(persons) +
                                     "/years:" + std::to_string(kYears);
            auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                                   [&community, persons](benchmark::State& state) {
                                                       whole_run(state, community, persons, kYears);
                                                   });
            b->Unit(benchmark::kMillisecond);
            if (persons >= 100000) b->Iterations(1);
        }
    }
    // The cost of the programme's observing settings (antigen tests at the
    // surveys, a TAS): the same run as WholeRun/light/persons:20000.
    auto* b = benchmark::RegisterBenchmark(
        "WholeRun/light/persons:20000/years:20/programme:observing", [](benchmark::State& state) {
            whole_run(state, kes::bench::community("light"), 20000, kYears,
                      "antigen_at_surveys 1\ntas 1960 7\n");
        });
    b->Unit(benchmark::kMillisecond);
    // The cost of showing progress: the same run as WholeRun/light/persons:20000.
    b = benchmark::RegisterBenchmark(
        "WholeRun/light/persons:20000/years:20/progress:shown", [](benchmark::State& state) {
            whole_run(state, kes::bench::community("light"), 20000, kYears, "", true);
        });
    b->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
