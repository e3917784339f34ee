#pragma once
// One particle of a calibration: the run with the particle's values set by
// name (input/overrides.h) and its seed, simulated in memory, writing no
// file, to the end of the data's last survey month; what its surveys show of
// the data's groups, and their likelihood (calibration/simulated_survey.h).
// Its history is exactly the unbroken run of
//   kesmodel --seed SEED --set NAME=VALUE ... RUN
// up to that month, which a projection from the calibration simulates again.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "calibration/simulated_survey.h"
#include "calibration/survey_data.h"
#include "input/overrides.h"

namespace kes {

// The run a calibration fits: its run-control file, the values set on every
// particle (--set), the files' texts with them applied and the input they
// give. Read once; every particle starts from these texts, not the files.
struct CalibrationRun {
    std::string control_file;
    std::vector<Override> overrides;
    InputTexts texts;
    RunInput input;
};

// Reads the run's files with the overrides applied (the parameter and drug
// files from `copies` when given, in place of those the run-control file
// names). Throws Fatal with the readers' first error.
CalibrationRun read_calibration_run(const std::string& control_file,
                                    std::vector<Override> overrides,
                                    const NamedFileCopies& copies = {});

struct ParticleRun {
    std::vector<SimulatedGroup> groups;  // in the data's order
    double log_likelihood = kNoLikelihood;
};

// The particle's history and what it shows. Throws Fatal when its values
// give an input that the readers refuse (the first error, with the values),
// or when the run fails.
ParticleRun run_particle(const CalibrationRun& run, const SurveyData& data,
                         std::span<const Override> values, std::int32_t seed);

// Wall-clock and processor time of a batch of particles, in seconds.
struct ParticleTiming {
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // of its workers
};

// Particles k = 0 .. n - 1 with values[k] and seeds[k] on `workers`
// threads, each writing only its own result; their results in order. On a
// terminal `progress` shows "<label>: done/n particles". Throws Fatal naming
// the failure of the lowest particle (numbered first + k) once all have run.
std::vector<ParticleRun> run_particles(const CalibrationRun& run, const SurveyData& data,
                                       std::span<const std::vector<Override>> values,
                                       std::span<const std::int32_t> seeds, std::size_t first,
                                       unsigned workers, std::FILE* progress,
                                       const std::string& label, ParticleTiming* timing = nullptr);

}  // namespace kes
