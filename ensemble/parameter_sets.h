#pragma once
// Parameter sets of an ensemble's draws: draw i of every scenario runs with
// set i, values of the input set by name (input/overrides.h) on top of the
// scenario's own, so that the draws carry what is not known of the biology
// or the site as well as chance, and scenarios compared draw by draw differ
// in nothing but themselves.
//
// From --parameter-sets FILE.csv (row i the set of draw i: a column per
// field, and optionally `seed`, the seed of the draw, `draw`, its number
// from 0 in order, and `future_seed`, the seed its stream starts afresh from
// at the branch point, --branch-at, which it needs: Model::future), or from --sample N --prior FILE
// (N sets by Latin hypercube sampling of the priors, sampling/priors.h, from the ensemble's
// --seed S). The folder's parameter_sets.csv holds every draw's set and seed
// (and future seed) as the draws ran with them: read back with
// --parameter-sets it gives the same draws, and a draw is repeated from its
// row alone:
//   kesmodel --seed SEED [--future-seed BRANCH FUTURE_SEED] --set NAME=VALUE ...
//       DIR/<scenario>/input/<run>.kif
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/plan.h"
#include "input/overrides.h"

namespace kes {

// The sets (DrawSets of ensemble/plan.h) with the seeds a file gives.
struct ParameterSets : DrawSets {
    std::vector<std::int32_t> seeds;         // of each set, when the file gives them; else empty
    std::vector<std::int32_t> future_seeds;  // the same of the future seeds
};

// Reads --parameter-sets FILE.csv. Throws Fatal naming the file and line of
// a column that is no field, a seed or future seed that is none, a draw
// column out of order, a row with another number of fields.
ParameterSets read_parameter_sets(const std::string& path);

// N sets from the prior file, by Latin hypercube sampling from `seed`.
ParameterSets sample_parameter_sets(const std::string& prior_file, std::size_t n,
                                    std::uint64_t seed);

// The seed of the Latin hypercube of --sample from the ensemble's base seed
// S: S with its bits mixed by a constant of its own, so that the stream of
// the sample is not that of the draws' seeds (ensemble/seeds.h).
std::uint64_t sample_seed(std::int64_t base_seed);

// Before any draw: no value is set both by a scenario (--set, a sweep, a
// grid) and by the sets, and every set read into every scenario's input
// gives an input without errors (else Fatal with the first error, which
// names the set's origin). Warnings that the scenario's input alone does not
// give are printed on `warnings`, the first ten of them.
void check_parameter_sets(const EnsemblePlan& plan, std::FILE* warnings);

// The input of draw i of scenario s: the scenario's with the draw's set.
RunInput draw_input(const EnsemblePlan& plan, std::size_t s, std::size_t i);

// DIR/parameter_sets.csv: `draw,seed` (`draw,seed,future_seed` when the
// draws have future seeds) and a column per field, a row per draw: the
// values of its set (empty where the set gives none).
void write_parameter_sets_csv(const EnsemblePlan& plan);

// The set of draw `draw` from DIR/parameter_sets.csv, for a line of a task
// list, and its future seed (0: none); empty when the folder has none.
// Throws Fatal when the file has no such draw.
std::vector<Override> parameter_set_of(const std::filesystem::path& dir, std::size_t draw,
                                       std::int32_t* future_seed = nullptr);

}  // namespace kes
