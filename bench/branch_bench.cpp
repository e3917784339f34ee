// Scenarios branched from one burn-in against scenarios run from the start:
// the MDA example (2,000 persons, 1900 to 2036) and two variants of it that
// differ from October 2000 on (vector control; 80 % coverage), branched at
// January 2000.
//   build/bin/kes_branch_bench
// Three/unbranched   the three runs from 1900, one after another
// Three/branched     the first run from 1900, saving its state at 2000/01 in
//                    memory, and the other two going on from it
// One/whole, One/from_branch   one run from 1900, and one from the state
// Ensemble/...       8 draws of the three scenarios on one worker, with and
//                    without --branch-at 2000
// Compare Three/branched with Three/unbranched, and with One/whole plus twice
// One/from_branch: the cost of saving and restoring is the difference.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/ensemble.h"
#include "model/model.h"
#include "model/run.h"
#include "state/saved_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBranch = 12 * 2000;  // January 2000

// The MDA example's files in a scratch folder, with the third scenario.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("kes_branch_bench_" + std::to_string(getpid()));
    std::vector<std::string> runs;

    Scratch() {
        fs::create_directories(dir);
        const fs::path mda = fs::path(KES_SOURCE_DIR) / "examples/mda";
        for (const char* f : {"mda.kif", "mda_vc.kif", "mda_parameters.txt", "mda_drugs.txt"})
            fs::copy_file(mda / f, dir / f, fs::copy_options::overwrite_existing);
        std::ifstream in(dir / "mda.kif");
        std::stringstream text;
        text << in.rdbuf();
        std::string kif = text.str();
        kif.replace(kif.find("\n0.65 1 0\n"), 10, "\n0.8 1 0\n");
        std::ofstream(dir / "mda_80.kif") << kif;
        for (const char* r : {"mda", "mda_vc", "mda_80"}) runs.push_back((dir / r).string());
    }
    ~Scratch() { fs::remove_all(dir); }

    kes::RunRequest request(std::size_t s) const {
        kes::RunRequest r;
        r.control_file = runs[s] + ".kif";
        r.base_name = runs[s] + "_out";
        r.seed = 4711;
        r.input_warnings = false;
        return r;
    }
};

const Scratch& scratch() {
    static const Scratch s;
    return s;
}

std::vector<unsigned char> save_at_branch(const kes::RunRequest& request) {
    std::vector<unsigned char> state;
    kes::StateSave save;
    save.absolute_month = kBranch;
    save.bytes = &state;
    kes::Model m;
    kes::run_saving_state(m, request, save);
    return state;
}

void resume(const kes::RunRequest& request, const std::vector<unsigned char>& state) {
    kes::Model m;
    kes::run_resumed(m, request, state, "the branch point");
}

void three_unbranched(benchmark::State& st) {
    const Scratch& s = scratch();
    for (auto _ : st) {
        for (std::size_t i = 0; i < s.runs.size(); ++i) {
            kes::Model m;
            kes::run_simulation(m, s.request(i));
        }
    }
}

void three_branched(benchmark::State& st) {
    const Scratch& s = scratch();
    for (auto _ : st) {
        const std::vector<unsigned char> state = save_at_branch(s.request(0));
        for (std::size_t i = 1; i < s.runs.size(); ++i) resume(s.request(i), state);
        st.counters["state_bytes"] = static_cast<double>(state.size());
    }
}

void one_whole(benchmark::State& st) {
    const Scratch& s = scratch();
    for (auto _ : st) {
        kes::Model m;
        kes::run_simulation(m, s.request(0));
    }
}

void one_from_branch(benchmark::State& st) {
    const Scratch& s = scratch();
    const std::vector<unsigned char> state = save_at_branch(s.request(0));
    for (auto _ : st) resume(s.request(1), state);
}

void ensemble(benchmark::State& st, bool branched) {
    const Scratch& s = scratch();
    kes::EnsembleOptions o;
    o.runs = s.runs;
    o.draws = 8;
    o.jobs = 1;
    o.quiet = true;
    o.force = true;
    o.out = (s.dir / "ensemble").string();
    o.branch_at = branched ? kBranch : -1;
    for (auto _ : st) {
        if (kes::run_ensemble(o, stderr, nullptr) != 0) st.SkipWithError("the ensemble failed");
    }
}

BENCHMARK(three_unbranched)->Name("Three/unbranched")->Unit(benchmark::kMillisecond);
BENCHMARK(three_branched)->Name("Three/branched")->Unit(benchmark::kMillisecond);
BENCHMARK(one_whole)->Name("One/whole")->Unit(benchmark::kMillisecond);
BENCHMARK(one_from_branch)->Name("One/from_branch")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ensemble, unbranched, false)
    ->Name("Ensemble/8_draws/unbranched")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(ensemble, branched, true)
    ->Name("Ensemble/8_draws/branched")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
