#pragma once
// One particle of a calibration: the run with the particle's values set by
// name (input/overrides.h) and its seed, simulated in memory, writing no
// file, to the end of the data's last survey month; what its surveys show of
// the data's groups, and their likelihood (calibration/simulated_survey.h).
// Its history is exactly the unbroken run of
//   kesmodel --seed SEED --set NAME=VALUE ... RUN
// up to that month, which a projection from the calibration simulates again.
#include <cstdint>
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

// Reads the run's files with the overrides applied. Throws Fatal with the
// readers' first error.
CalibrationRun read_calibration_run(const std::string& control_file,
                                    std::vector<Override> overrides);

struct ParticleRun {
    std::vector<SimulatedGroup> groups;  // in the data's order
    double log_likelihood = kNoLikelihood;
};

// The particle's history and what it shows. Throws Fatal when its values
// give an input that the readers refuse (the first error, with the values),
// or when the run fails.
ParticleRun run_particle(const CalibrationRun& run, const SurveyData& data,
                         std::span<const Override> values, std::int32_t seed);

}  // namespace kes
