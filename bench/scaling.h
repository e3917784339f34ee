#pragma once
// Whole runs of the benchmark communities at any size: the scenario folder of
// a community written with a chosen initial population and length of run, and
// a counting run that measures the work done (person-months, worm-months) and
// the memory the population store holds for it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kes::bench {

// A benchmark community: bench/scenario/<run>.kif with its input files.
struct Community {
    std::string name;   // as the benchmarks and the compare script call it
    std::string run;    // run name of its run-control file
    std::string about;  // one line for listings
};

// light: the example test scenario's biology, about 2.6 worms a person after
// 15-20 years; large: the heavy worm load of the 20,000-person century
// scenario, about 27 worms a person after 20 years.
const std::vector<Community>& communities();
// The community of that name; throws std::runtime_error for an unknown one.
const Community& community(const std::string& name);

// Writes the community's input files and seed file into `dir` (created when
// missing), with `persons` initial persons and a run of `years` years from
// the scenario's start year. Returns the run name to start in `dir`.
std::string write_scenario(const Community& community, int persons, int years,
                           const std::filesystem::path& dir);

// What a run did and held, counted at the start of every month: the persons in
// the list and the worms they carry; the bytes the population store holds for
// persons and for worms, by the room its arrays have taken (see
// Population::person_bytes_held). The peak is the month in which the store
// held most.
struct RunCounts {
    std::uint64_t months = 0;
    std::uint64_t person_months = 0;
    std::uint64_t worm_months = 0;
    std::uint64_t peak_persons = 0;  // persons at the peak
    std::uint64_t peak_worms = 0;    // worms at the peak
    std::uint64_t peak_person_bytes = 0;
    std::uint64_t peak_worm_bytes = 0;
    std::uint64_t end_persons = 0;
    std::uint64_t end_worms = 0;

    double bytes_per_person() const;
    double bytes_per_worm() const;
    double worms_per_person() const;  // worm-months per person-month
};

// Runs `run` in the working directory as kesmodel would (same input, seed
// file, outputs and order of work, so the same bytes), month by month, and
// counts. Throws kes::Fatal as a run does.
RunCounts count_run(const std::string& run);

// The counts as "name value" lines, one per field, for scripts.
std::string format_counts(const RunCounts& counts);

}  // namespace kes::bench
