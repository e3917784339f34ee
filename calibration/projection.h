#pragma once
// Projections from a calibration: an ensemble whose draw i is a particle of
// the posterior, drawn by weight, with its parameter set and its seed, so
// that each scenario's draw i is that particle's own history going on from
// the data's last survey:
//
//   kesmodel --draws R --from-calibration DIR [--seed S] scenario [scenario ...]
//
// The histories are simulated again, not stored: a particle's history is the
// unbroken run of its set and seed, repeated byte for byte, so the ensemble
// branches every draw at the end of the calibration's last survey month
// (--branch-at; state/saved_run.h): the first scenario's run keeps its state
// there in memory, and the other scenarios go on from it. (The states of ten
// thousand particles of a village of 2,000 would take some gigabytes; the
// re-simulation takes as long as R particles of the calibration did.) Up to
// that month every scenario must have the settings of the calibration's run
// (the first difference is named), and it must be the program version that
// made the calibration.
//
// From the branch point on, draw i's stream starts afresh from a future seed
// of its own, projection_future_seed(S, i) (Model::future), the same in
// every scenario: a particle drawn k times gives k histories alike and k
// futures of their own, so that the R draws carry R draws' chance after the
// last survey, and the scenarios are compared on common random numbers. A
// draw is repeated from its particle's set and seed and its future seed:
//   kesmodel --seed SEED --future-seed BRANCH FUTURE_SEED --set NAME=VALUE ... RUN
//
// The folder is an ensemble's (its tables, parameter_sets.csv with each
// draw's values, seed and future seed), with calibration.csv besides: draw,
// particle, weight, log_likelihood.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "calibration/calibration_folder.h"
#include "ensemble/ensemble.h"

namespace kes {

// R particles drawn by their weights (they sum to 1) by systematic
// resampling (Kitagawa 1996; Carpenter, Clifford and Fearnhead 1999): the
// points (v + k) / R, k = 0 .. R - 1, for one uniform v of SplitMix64 keyed
// by `seed`, each taking the particle whose share of the cumulative weight
// holds it. In the particles' order; a particle of weight w is drawn R w
// times, rounded up or down.
std::vector<std::size_t> draw_particles(const std::vector<double>& weights, std::size_t draws,
                                        std::int64_t seed);

// The future seed of draw i from the projection's seed S: the ensemble seed
// of draw i (ensemble/seeds.h) from S with its bits mixed by a constant of
// its own, so that the futures' seeds are not those of the draws of an
// ensemble of S, nor those of a calibration's particles.
std::int32_t projection_future_seed(std::int64_t seed, std::size_t draw);

// The ensemble of `options` (its runs, draws, folder, workers, tables,
// --set) from the calibration in `dir`; `options.base_seed` keys the
// drawing of the particles. Returns the exit status; throws Fatal for
// anything that stops it before its first draw.
int run_projection(EnsembleOptions options, const std::filesystem::path& dir, std::FILE* messages,
                   std::FILE* progress);

}  // namespace kes
