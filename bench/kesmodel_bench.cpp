// Whole runs of the benchmark scenario (bench/scenario/large.kif: 20,000
// persons, 100 years, 30-40 worms a person once transmission has settled),
// timed from reading the input to closing the crude output file.
//   build/bench/kes_bench --benchmark_filter=LargeScenario
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/run.h"

namespace {

namespace fs = std::filesystem;

// Runs `run` from a scratch copy of the benchmark scenario folder.
void run_scenario(benchmark::State& state, const std::string& run, int end_year) {
    const fs::path source = fs::path(KES_SOURCE_DIR) / "bench/scenario";
    const fs::path scratch = fs::temp_directory_path() / ("kes_bench_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    for (const auto& entry : fs::directory_iterator(source))
        fs::copy_file(entry.path(), scratch / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    if (end_year > 0) {
        // Shorten the run: replace the end-year line.
        std::string text;
        {
            std::ifstream in(scratch / (run + ".kif"));
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string marker = "/ end year\n2000\n";
        text.replace(text.find(marker), marker.size(),
                     "/ end year\n" + std::to_string(end_year) + "\n");
        std::ofstream(scratch / (run + ".kif")) << text;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(scratch);
    std::uint64_t persons = 0, worms = 0;
    for (auto _ : state) {
        kes::Model model;
        kes::run_simulation(model, run);
        const kes::Population& pop = model.population;
        persons = pop.n_persons();
        worms = 0;
        for (const kes::PersonId id : pop.list)
            worms += pop.n_female_worms(id) + pop.n_male_worms(id);
    }
    fs::current_path(previous);
    fs::remove_all(scratch);
    state.counters["persons_at_end"] = static_cast<double>(persons);
    state.counters["worms_per_person_at_end"] =
        persons ? static_cast<double>(worms) / static_cast<double>(persons) : 0.0;
}

void LargeScenario100Years(benchmark::State& state) { run_scenario(state, "large", 0); }
void LargeScenario20Years(benchmark::State& state) { run_scenario(state, "large", 1920); }

BENCHMARK(LargeScenario100Years)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(LargeScenario20Years)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
