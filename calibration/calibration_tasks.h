#pragma once
// A calibration on a cluster: each round's particles as a list of tasks, one
// self-contained command line per batch of particles, for GNU parallel or a
// job array, and a step between the rounds that takes their results in and
// draws the next round:
//
//   kesmodel --calibrate DATA.csv --prior FILE --task-list [--out DIR] RUN
//   while [ -e DIR/tasks.txt ]; do
//       parallel < DIR/tasks.txt && kesmodel --calibrate-next DIR || break
//   done
//
// --task-list prepares the folder (the copies of the input, the data and the
// priors, which every task reads), writes round 0's particles to
// DIR/round_0.csv (particle, seed, each prior's value) and DIR/tasks.txt, a
// line per batch of --task-particles K particles (25 unless given):
//   '/opt/kes/bin/kesmodel' --calibration-task '/shared/site.calibration' 0 3 --jobs 1
// Each line runs its particles from the folder's copies, holding the folder's
// lock shared with the other tasks, and writes DIR/round_<t>/batch_<k>.csv
// (particle, group, and each group's examined, mf-positive, carriers and
// simulated prevalence), whole or not at all. --calibrate-next DIR, alone in
// the folder, replays the rounds from their results (the method's every draw
// comes from the seed, calibration/calibration.h), so that the calibration is
// byte for byte that of one process; then it writes the next round's
// particles and tasks.txt, or, when the target is reached or the budget
// spent, the folder's files as one process writes them, and removes the
// rounds and tasks.txt.
#include <cstdio>
#include <filesystem>
#include <string>

#include "calibration/calibration.h"

namespace kes {

constexpr std::size_t kTaskParticles = 25;

// --calibrate ... --task-list: everything up to round 0's tasks. `program`:
// the absolute path of kesmodel for the lines.
void prepare_calibration_tasks(const CalibrationRequest& request, std::size_t task_particles,
                               const std::string& program, std::FILE* progress);

// A line of the list: batch `batch` of round `round` of the calibration in
// `dir`, on `jobs` worker threads.
void run_calibration_task(const std::filesystem::path& dir, std::size_t round, std::size_t batch,
                          unsigned jobs);

// --calibrate-next DIR. Returns true when the calibration is complete.
// Throws Fatal naming the batches whose results are missing, or a result
// that is not its particle's.
bool next_calibration_round(const std::filesystem::path& dir, const std::string& program,
                            std::FILE* progress);

}  // namespace kes
