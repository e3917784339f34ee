/*
 * Turns a calibration into an ensemble of projections: particles are resampled by weight, each
 * draw takes its particle's values and seed and gets a future seed, and the ensemble code plans
 * and runs the result. The order in run_projection matters: the record is read, particles are
 * drawn, the plan is made from them, and the plan is checked against the calibration before the
 * folder is prepared and written. The list of drawn positions ties the parts together, since the
 * parameter sets and calibration.csv both follow it, draw by draw.
 */
#include "calibration/projection.h"

#include <charconv>
#include <cmath>

#include "ensemble/folder.h"
#include "ensemble/scenarios.h"
#include "ensemble/seeds.h"
#include "input/overrides.h"
#include "model/model.h"
#include "model/model_options.h"
#include "numerics/splitmix64.h"
#include "state/branch_point.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// The key of the stream that draws the particles, apart from those of the
// ensemble's seeds and of --sample.
constexpr std::uint64_t kResampleKey = 0x5245534D504C4521ull;  // "RESMPLE!"
// The same of the draws' future seeds.
constexpr std::uint64_t kFutureKey = 0x4655545552455321ull;  // "FUTURES!"

// The calibration's run from the folder's copies, with `values` set.
RunInput calibration_input(const CalibrationRecord& record, std::span<const Override> values) {
    const CalibrationRun run = calibration_run_of(record.dir, read_calibration_marker(record.dir));
    if (values.empty()) return run.input;
    RunInput input;
    // These texts already hold the values that the calibration set on every particle, so the
    // draw's own values are laid over those and not over the plain files.
    const InputTexts texts = apply_overrides(run.texts, values, &input);
    if (texts.errors > 0) {
        InputCheck check;
        read_input(input, texts, check);
    }
    return input;
}

// Every scenario has the settings of the calibration's run up to its last
// survey: the first with the first draw's values (the others differ from it
// only after the branch point, which the ensemble's plan checks).
void check_against_calibration(const EnsemblePlan& plan, const CalibrationRecord& record) {
    const std::vector<Override>& values = plan.parameter_sets.sets.front();
    Model calibrated;
    // Only the RunInput part of the Model is assigned; the rest stays as constructed, and no month
    // is simulated for this check.
    static_cast<RunInput&>(calibrated) = calibration_input(record, values);
    // The record's month is absolute (12 * year + month - 1), while branch_point is given months
    // from the run's start. A run from 1990/1 (23880) with its last survey in 2000/7 (24006) gives
    // 126.
    const int month = record.last_month - calibrated.run.start_month;
    Model scenario;
    static_cast<RunInput&>(scenario) = draw_input(plan, 0, 0);
    const std::string& name = plan.scenarios.front().name;
    // The starts must agree because `month` is counted from the calibration's start and used for
    // both models below. A scenario that ends exactly at the last survey month still passes.
    if (scenario.run.start_month != calibrated.run.start_month ||
        record.last_month > scenario.run.start_month + scenario.run.n_months)
        throw Fatal("--from-calibration " + record.dir.string() + ": the run " + name +
                    " goes from " + year_month_text(scenario.run.start_month) + " to " +
                    year_month_text(scenario.run.start_month + scenario.run.n_months) +
                    ", and the calibration's particles from " +
                    year_month_text(calibrated.run.start_month) + " to their last survey, " +
                    year_month_text(record.last_month) + ": a projection goes on from there\n");
    const std::string difference =
        first_difference(branch_point(calibrated, month), branch_point(scenario, month), name,
                         "the calibration's run " + record.control_file);
    if (!difference.empty())
        throw Fatal("--from-calibration " + record.dir.string() + ": " + difference + ". Up to " +
                    year_month_text(record.last_month) +
                    ", the calibration's last survey, a projection must have the settings of the "
                    "calibration's run; only later ones may differ\n");
}

// Writes one row per draw, so a particle drawn three times has three rows. `drawn` holds positions
// in record.particles, while the particle column shows the particle's own index.
std::string calibration_csv(const CalibrationRecord& record,
                            const std::vector<std::size_t>& drawn) {
    std::string text = "draw,particle,weight,log_likelihood\n";
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const CalibrationRecord::Particle& p = record.particles[drawn[i]];
        text += std::to_string(i) + "," + std::to_string(p.index) + "," + real_text(p.weight) +
                "," + real_text(p.log_likelihood) + "\n";
    }
    return text;
}

}  // namespace

// Walks the cumulative weights once with evenly spaced points. With weights 0.5, 0.3, 0.2, four
// draws and v = 0.6, the points are 0.15, 0.4, 0.65 and 0.9, and the result is 0, 0, 1, 2.
std::vector<std::size_t> draw_particles(const std::vector<double>& weights, std::size_t draws,
                                        std::int64_t seed) {
    SplitMix64 stream{splitmix64_mix(static_cast<std::uint64_t>(seed) ^ kResampleKey)};
    const double v = stream.open_unit();
    std::vector<std::size_t> drawn;
    drawn.reserve(draws);
    // The points are scaled by the sum as computed, so weights whose sum is off 1 by rounding
    // still cover the whole range.
    double total = 0.0;
    for (const double w : weights) total += w;
    double cum = 0.0;
    // `i` and `cum` carry over from draw to draw, since the points rise with k. The positions
    // therefore come out in ascending order with repeats side by side, which the count of distinct
    // particles in run_projection needs.
    std::size_t i = 0;
    for (std::size_t k = 0; k < draws; ++k) {
        // A point equal to a cumulative bound passes to the next particle, so a leading particle
        // of weight 0 is stepped over even when the point is 0. The test on i + 1 keeps the walk
        // on the last particle if rounding puts a point at the total.
        const double point = (v + static_cast<double>(k)) / static_cast<double>(draws) * total;
        while (i + 1 < weights.size() && cum + weights[i] <= point) cum += weights[i++];
        drawn.push_back(i);
    }
    return drawn;
}

// The seed follows the draw's number, not the particle, so repeated draws of one particle do not
// share an argument here. The xor is done on unsigned bits and the result cast back.
std::int32_t projection_future_seed(std::int64_t seed, std::size_t draw) {
    return ensemble_seed(static_cast<std::int64_t>(static_cast<std::uint64_t>(seed) ^ kFutureKey),
                         draw);
}

int run_projection(EnsembleOptions options, const fs::path& dir, std::FILE* messages,
                   std::FILE* progress) {
    const CalibrationRecord record = read_calibration_folder(dir);
    if (record.version != kVersion)
        throw Fatal((dir / kCalibrationMarker).string() +
                    ": the calibration was made by kesmodel " + record.version +
                    "; this is kesmodel " + kVersion +
                    ", and a particle's history is simulated again only by the version that "
                    "made it\n");
    std::vector<double> weights;
    weights.reserve(record.particles.size());
    for (const CalibrationRecord::Particle& p : record.particles) weights.push_back(p.weight);
    const std::vector<std::size_t> drawn =
        draw_particles(weights, options.draws, options.base_seed);

    const std::string posterior = (dir / "posterior.csv").string();
    ParameterSets sets;
    sets.names = record.names;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const CalibrationRecord::Particle& p = record.particles[drawn[i]];
        std::vector<Override> set;
        for (std::size_t f = 0; f < record.names.size(); ++f)
            set.push_back(
                {record.names[f], p.values[f],
                 posterior + ":" + std::to_string(p.index + 2) + " (" + record.names[f] + ")"});
        sets.sets.push_back(std::move(set));
        sets.seeds.push_back(p.seed);
        sets.future_seeds.push_back(projection_future_seed(options.base_seed, i));
    }
    options.given_sets = std::move(sets);
    options.given_sets_origin = posterior;
    options.base_seed_given = false;  // S drew the particles; the seeds are theirs
    options.branch_at = record.last_month;

    const EnsemblePlan plan = plan_ensemble(options);
    // This stands before prepare_folder and the writes below, so a scenario that does not match
    // the calibration throws before they touch the folder.
    check_against_calibration(plan, record);
    // The lock is kept in a named local so that it lives until the function returns, through the
    // writes and the whole run.
    const FolderLock lock = prepare_folder(plan, options.force);
    if (has_overrides(plan)) write_scenarios_csv(plan);
    write_parameter_sets_csv(plan);
    write_whole_file((plan.dir / "calibration.csv").string(), calibration_csv(record, drawn));
    if (progress != nullptr && !options.quiet) {
        // Counts the places where the position changes, which is enough because equal draws are
        // adjacent: 0, 0, 1, 2 gives 3.
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (i == 0 || drawn[i] != drawn[i - 1]) ++distinct;
        std::fprintf(progress,
                     "%zu draws of %zu particles of %s (of %zu), each going on from %s with a "
                     "future of its own\n",
                     drawn.size(), distinct, dir.c_str(), record.particles.size(),
                     year_month_text(record.last_month).c_str());
        std::fflush(progress);
    }
    return run_prepared(plan, options, messages, progress);
}

}  // namespace kes
