#pragma once
// The calibration folder, its files as pandas and R read them:
//
//   kesmodel-calibration.txt  the marker: what made the folder and its summary
//                             (one "key value" a line), the files it owns
//   posterior.csv   particle,round,seed,weight,log_likelihood, then every
//                   prior's field (its value as the particle's run set it);
//                   weights sum to 1
//   fit.csv         per observed group: the data, the observed prevalence with
//                   its 95 % interval (Wilson), the simulated prevalence (the
//                   posterior's mean, 2.5 % and 97.5 % points) and the 95 %
//                   interval of the prevalence a survey of the data's size
//                   would observe (the posterior predictive)
//   rounds.csv      per round: particles, effective sample size, particles with
//                   weight, log evidence and its error, proposal components
//   data.csv, priors.txt   copies of the data file and the prior file as read
//   input/          copies of the run's three files as the particles ran them
//
// The folder is locked while it is prepared and written (system/folder_lock.h);
// one that holds anything is refused unless --force is given and it is a
// calibration's (it has the marker), whose own files alone are then
// replaced. Nothing in it is reached through a symbolic link.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "calibration/particle_run.h"
#include "system/folder_lock.h"

namespace kes {

inline constexpr const char* kCalibrationMarker = "kesmodel-calibration.txt";

struct CalibrationFolder {
    std::filesystem::path dir;
    FolderLock lock;
    // The copies' names in input/: the run-control, parameter and drug files.
    std::vector<std::string> input_names;
    std::string head;  // the marker's lines before the result
};

// What the marker says of a calibration before its result: the data file
// as given, the settings, and for a task list its particles per task.
struct CalibrationHead {
    std::string data_file;
    CalibrationSettings settings;
    std::size_t task_particles = 0;
};

// Locks and prepares the folder for the run's calibration, before any
// particle runs: made when missing; refused as said above; the marker first,
// so that --force can replace whatever a failure leaves.
CalibrationFolder prepare_calibration_folder(const std::string& dir, bool force,
                                             const CalibrationRun& run,
                                             const CalibrationHead& head);

// The copies of the input, the data and the priors, each whole or not at all.
void write_calibration_inputs(const CalibrationFolder& folder, const CalibrationRun& run,
                              const SurveyData& data, const std::string& prior_bytes);

// Writes every file of the folder, each whole or not at all, the marker last.
void write_calibration_folder(CalibrationFolder& folder, const Calibration& calibration,
                              const std::string& prior_bytes);

// A real in the shortest form that reads back as the same double ("-inf"
// for a particle without likelihood).
std::string real_text(double value);

// The prior file's bytes, for its copy.
std::string read_prior_bytes(const std::string& path);

// The marker read back: its text, its values (the first of each key) and
// the names of the input copies (the run-control, parameter and drug files).
struct CalibrationMarker {
    std::string path;
    std::string text;
    std::map<std::string, std::string> values;
    std::vector<std::string> inputs;
    // Throws Fatal when the marker has no such line (the calibration is not
    // complete).
    const std::string& value(const std::string& key) const;
};

// Throws Fatal naming the marker when it is missing, a link, or not one
// kesmodel writes.
CalibrationMarker read_calibration_marker(const std::filesystem::path& dir);

// The calibration's run from the folder's copies, as its particles ran it
// (the copies hold --set already). Throws Fatal with the readers' first error.
CalibrationRun calibration_run_of(const std::filesystem::path& dir,
                                  const CalibrationMarker& marker);

// A calibration folder read back, for projections from it.
struct CalibrationRecord {
    std::filesystem::path dir;
    std::string version;             // of the kesmodel that made it
    std::string control_file;        // the run as the calibration named it
    int last_month = 0;              // the data's last survey, 12 * year + month - 1
    std::vector<std::string> names;  // the prior fields, posterior.csv's order
    struct Particle {
        std::size_t index = 0;
        std::size_t round = 0;
        std::int32_t seed = 0;
        double weight = 0.0;
        double log_likelihood = 0.0;
        std::vector<std::string> values;  // of `names`
    };
    std::vector<Particle> particles;
};

// Throws Fatal naming the file and line of what is not as kesmodel writes it.
CalibrationRecord read_calibration_folder(const std::filesystem::path& dir);

}  // namespace kes
