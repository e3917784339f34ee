#pragma once
// Calibration of a run to a site's surveys: the posterior of the fields that
// the prior file makes vary, given the surveys of the data file, as a
// weighted sample of particles, each a parameter set and a seed, each one
// simulated history of the run up to the data's last survey
// (calibration/particle_run.h), weighted by the binomial likelihood of the
// observed positives given its simulated prevalence in each observed group
// (calibration/simulated_survey.h), by adaptive multiple importance sampling
// (calibration/importance.h).
//
//   kesmodel --calibrate DATA.csv --prior PRIORS.txt [--particles N]
//            [--target-ess E] [--budget M] [--seed S] [--out DIR] RUN
//
// Rounds of N particles, the first from the priors (a Latin hypercube,
// sampling/latin_hypercube.h), each later one from a mixture fitted to the
// particles so far, until the effective sample size of all of them reaches
// E or M particles have been simulated. Particle i has the seed of draw i of
// an ensemble of base seed S (ensemble/seeds.h); the method's own draws come
// from SplitMix64 streams keyed by S; so a calibration repeats byte for byte
// with the same inputs and S, whatever the number of threads.
//
// The folder (calibration/calibration_folder.h) holds the posterior, the fit
// and the inputs; kesmodel --draws R --from-calibration DIR projects it
// (calibration/projection.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/importance.h"
#include "calibration/particle_run.h"
#include "calibration/survey_data.h"
#include "input/overrides.h"
#include "sampling/priors.h"

namespace kes {

struct CalibrationSettings {
    std::size_t particles = 1000;  // N: particles a round
    double target_ess = 1000.0;    // E: the effective sample size that ends it
    std::size_t budget = 10000;    // M: particles simulated at most
    std::size_t max_components = 4;
    std::int64_t seed = 1;  // S
    unsigned jobs = 0;      // worker threads; 0: one per core
};

// One round as it went.
struct CalibrationRound {
    std::size_t round = 0;
    std::size_t particles = 0;  // simulated in the round
    std::size_t total = 0;      // simulated so far
    double ess = 0.0;           // of all particles so far
    std::size_t with_weight = 0;
    double log_evidence = 0.0;
    double log_evidence_error = 0.0;
    std::size_t components = 0;  // of the round's proposal; 0: the priors
    double seconds = 0.0;        // wall-clock time of the round's simulations
    double cpu_seconds = 0.0;    // processor time of its workers
};

// The result in memory.
struct Calibration {
    CalibrationRun run;
    SurveyData data;
    std::vector<Prior> priors;        // as read, in the file's order
    std::vector<std::size_t> varied;  // the priors that vary, by index
    CalibrationSettings settings;
    ImportanceSample sample{0};
    std::vector<std::int32_t> seeds;                  // per particle
    std::vector<std::vector<Override>> values;        // per particle: every prior's value
    std::vector<std::vector<SimulatedGroup>> groups;  // per particle, the data's order
    std::vector<CalibrationRound> rounds;
    bool target_reached = false;
    unsigned workers = 1;
};

// The priors' values of a point of z-space: every prior in the file's order,
// the varying ones at Phi(z) of their dimension, the fixed ones as given;
// each override's origin "<prior file>:<line>".
std::vector<Override> particle_values(const std::vector<Prior>& priors,
                                      const std::vector<std::size_t>& varied,
                                      std::span<const double> z);

// A calibration round by round: the particles of the round due (their
// values and seeds in calibration().values and .seeds, from first() on),
// their results given back, and the next round drawn, until done(). Every
// draw of the method is made here, from the settings' seed alone, so that
// the rounds give the same bytes whoever simulates their particles: this
// process (calibrate) or the lines of a task list
// (calibration/calibration_tasks.h).
class Calibrator {
public:
    // Round 0 drawn. Throws Fatal when no prior varies.
    Calibrator(CalibrationRun run, SurveyData data, std::vector<Prior> priors,
               const CalibrationSettings& settings);

    bool done() const { return done_; }
    std::size_t round() const { return round_; }
    std::size_t first() const { return c_.values.size() - count(); }
    std::size_t count() const;
    std::size_t budget() const;

    // The results of the round due, one per particle in order (the
    // statistics' timings filled in by the caller); then the weights, the
    // round's statistics, and the next round, unless the target is reached
    // or the budget spent. Throws Fatal when no particle of round 0 has any
    // likelihood.
    const CalibrationRound& add_results(std::vector<ParticleRun> results, CalibrationRound stats);

    const Calibration& calibration() const { return c_; }
    Calibration take() { return std::move(c_); }

private:
    std::size_t particles_per_round() const;

    Calibration c_;
    Proposal proposal_;      // of the round due
    std::vector<double> z_;  // its points
    std::size_t round_ = 0;
    bool done_ = false;
};

// The whole calibration in memory: reads and checks nothing (the caller
// has), runs the rounds on `settings.jobs` workers with progress on
// `progress` (null: none). Throws Fatal when a particle cannot be run
// (its values named) or when no particle reproduces the data at all.
Calibration calibrate(CalibrationRun run, SurveyData data, std::vector<Prior> priors,
                      const CalibrationSettings& settings, std::FILE* progress);

// What a caller gives: the run (its run-control file and --set), the data
// file, the prior file, the settings and the folder.
struct CalibrationRequest {
    std::string control_file;
    std::vector<Override> overrides;
    // The parameter and drug files read in place of those the run-control
    // file names (a folder's copies of them); empty: as it names them.
    NamedFileCopies copies;
    std::string data_file;
    std::string prior_file;
    CalibrationSettings settings;
    std::string out;  // the folder; empty: <run>.calibration
    bool force = false;
};

// The folder of a request: `out`, or the run's base name + ".calibration".
std::string calibration_folder(const CalibrationRequest& request);

// The inputs of a request, read and checked: the run, the data against it,
// the priors (one at least varying, none set by --set too) and the prior
// file's bytes. Throws Fatal naming the file, line and column.
struct CalibrationInputs {
    CalibrationRun run;
    SurveyData data;
    std::vector<Prior> priors;
    std::string prior_bytes;
};
CalibrationInputs read_calibration_inputs(const CalibrationRequest& request);

// Reads and checks the inputs (read_calibration_inputs), refuses an
// unusable folder before any particle runs, calibrates and writes the folder. Throws Fatal naming
// the file, line and column of what is wrong. Returns the calibration.
Calibration run_calibration(const CalibrationRequest& request, std::FILE* progress);

}  // namespace kes
