/*
 * Runs an adaptive importance sampling in z-space, one standard normal coordinate for each varying
 * prior. The Calibrator draws round 0 when it is built; a caller simulates the particles from
 * first() on and gives the results to add_results, which weighs the whole sample and then either
 * ends or draws the next round. calibrate is the loop around these calls, and run_calibration puts
 * the reading of the inputs and the folder before it and the writing after it. Between calls,
 * proposal_, z_ and the tail of the values and seeds must describe the same round.
 */
#include "calibration/calibration.h"

#include <algorithm>
#include <cmath>

#include "calibration/calibration_folder.h"
#include "ensemble/seeds.h"
#include "model/run.h"
#include "numerics/special_functions.h"
#include "sampling/latin_hypercube.h"
#include "system/fatal.h"
#include "system/workers.h"

namespace kes {

namespace {

// The purposes of the method's streams, each keyed by the seed S and the
// round.
enum class StreamPurpose : std::uint64_t { priors = 1, fit = 2, proposal = 3 };

// The purpose fills the top byte and the round the low bits, so the streams of one seed stay
// apart: in round 1, fit flips the bits 0x0200000000000001 and proposal 0x0300000000000001.
// Changing this key changes the draws of a calibration.
std::uint64_t stream_seed(std::int64_t seed, StreamPurpose purpose, std::size_t round) {
    const std::uint64_t z = static_cast<std::uint64_t>(seed) * kSplitMixIncrement ^
                            (static_cast<std::uint64_t>(purpose) << 56) ^
                            static_cast<std::uint64_t>(round);
    return splitmix64_mix(z + kSplitMixIncrement);
}

// The particles' values and seeds of a round's points.
void add_particles(Calibration& c, std::span<const double> z) {
    // d must not be 0, or k * d would stay below z.size() for ever; the constructor has refused
    // that case. With d = 3 and six coordinates, two particles start at offsets 0 and 3.
    const std::size_t d = c.varied.size();
    for (std::size_t k = 0; k * d < z.size(); ++k) {
        // The index counts over all rounds, so with 1000 particles a round the first of round 1
        // takes the ensemble seed of draw 1000.
        const std::size_t i = c.values.size();
        c.values.push_back(particle_values(c.priors, c.varied, z.subspan(k * d, d)));
        c.seeds.push_back(ensemble_seed(c.settings.seed, i));
    }
}

}  // namespace

std::vector<Override> particle_values(const std::vector<Prior>& priors,
                                      const std::vector<std::size_t>& varied,
                                      std::span<const double> z) {
    std::vector<Override> values;
    values.reserve(priors.size());
    // varied is in ascending order, so one cursor is enough: with varied {0, 2}, prior 0 takes
    // z[0], prior 1 keeps its own text and prior 2 takes z[1].
    std::size_t dim = 0;
    for (std::size_t p = 0; p < priors.size(); ++p) {
        const Prior& prior = priors[p];
        std::string value = prior.value;
        if (dim < varied.size() && varied[dim] == p) {
            // Phi(z), kept within (0, 1) where the normal's tail rounds to an end.
            double u = normal_cdf(z[dim]);
            // 1 - 2^-53 is the greatest double below 1. A z of 9 already gives a Phi of 1, where a
            // distribution without an upper bound has no finite value.
            u = std::clamp(u, 1e-300, 1.0 - 0x1p-53);
            value = prior.value_at(u);
            ++dim;
        }
        values.push_back({prior.name, value, prior.origin});
    }
    return values;
}

Calibrator::Calibrator(CalibrationRun run, SurveyData data, std::vector<Prior> priors,
                       const CalibrationSettings& settings) {
    Calibration& c = c_;
    c.run = std::move(run);
    c.data = std::move(data);
    c.priors = std::move(priors);
    c.settings = settings;
    for (std::size_t p = 0; p < c.priors.size(); ++p)
        if (c.priors[p].varies()) c.varied.push_back(p);
    const std::size_t d = c.varied.size();
    // This has to come before the sample is made and before count(), which divides by the number
    // of varying priors.
    if (d == 0) throw Fatal("the priors make no field vary: there is nothing to calibrate\n");
    c.sample = ImportanceSample(d);
    c.workers = bounded_workers(settings.jobs, settings.particles);
    proposal_.dimension = d;  // the priors
    // Round 0: a Latin hypercube of the priors' probabilities.
    const std::size_t n = std::min(particles_per_round(), budget());
    // Probabilities are turned into normal quantiles, 0.975 into about 1.96, so that round 0 lies
    // in the same space as the draws of the fitted mixtures; particle_values turns them back.
    const auto u = latin_hypercube(n, d, stream_seed(settings.seed, StreamPurpose::priors, 0));
    z_.reserve(n * d);
    for (const auto& point : u)
        for (const double v : point) z_.push_back(normal_quantile(v));
    add_particles(c, z_);
}

std::size_t Calibrator::particles_per_round() const {
    return std::max<std::size_t>(1, c_.settings.particles);
}

std::size_t Calibrator::budget() const { return std::max<std::size_t>(1, c_.settings.budget); }

// Once done_ is set no round is due, so the count is 0 and first() lies at the end of the values.
std::size_t Calibrator::count() const { return done_ ? 0 : z_.size() / c_.varied.size(); }

const CalibrationRound& Calibrator::add_results(std::vector<ParticleRun> results,
                                                CalibrationRound stats) {
    Calibration& c = c_;
    const std::size_t d = c.varied.size();
    const std::size_t n = count();
    if (results.size() != n) throw Fatal("a round's results are not those of its particles\n");
    std::vector<double> log_likelihood(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The likelihood from the counts, the one source of it.
        log_likelihood[k] = kes::log_likelihood(c.data, results[k].groups);
        c.groups.push_back(std::move(results[k].groups));
    }
    // proposal_ and z_ must still be those the particles were drawn from, so the sample takes them
    // before either is replaced below.
    c.sample.add_round(proposal_, z_, log_likelihood);
    stats.round = round_;
    stats.particles = n;
    stats.components = proposal_.components.size();
    stats.total = c.sample.size();
    stats.ess = c.sample.effective_sample_size();
    stats.with_weight = c.sample.with_weight();
    stats.log_evidence = c.sample.log_evidence();
    stats.log_evidence_error = c.sample.log_evidence_error();
    c.rounds.push_back(stats);
    if (stats.with_weight == 0 && stats.ess == 0.0 && round_ == 0) {
        // Every history lacks persons of some group: no proposal can be fitted.
        throw Fatal(
            "no particle of the first round reproduces the data's groups: in every simulated "
            "history some group of " +
            c.data.path +
            " had nobody examined (a cohort that ends, or ages that the run leaves out)\n");
    }
    // Done unless a further round is drawn; only the branch that has filled z_ and the particles
    // clears it again.
    done_ = true;
    if (stats.ess >= c.settings.target_ess) {
        c.target_reached = true;
    } else if (stats.total < budget()) {
        // The round number goes up first because it keys both streams, one for the fit and one for
        // the draws.
        ++round_;
        SplitMix64 fit{stream_seed(c.settings.seed, StreamPurpose::fit, round_)};
        proposal_ =
            fit_proposal(c.sample.points(), c.sample.weights(), d, c.settings.max_components, fit);
        // The last round is cut to what the budget leaves: 2500 at 1000 a round gives 1000, 1000
        // and 500.
        const std::size_t next = std::min(particles_per_round(), budget() - stats.total);
        SplitMix64 draws{stream_seed(c.settings.seed, StreamPurpose::proposal, round_)};
        z_.assign(next * d, 0.0);
        for (std::size_t k = 0; k < next; ++k)
            proposal_.draw(draws, std::span<double>(z_.data() + k * d, d));
        add_particles(c, z_);
        done_ = false;
    }
    // The reference points into rounds, so it holds only until the next call adds a round or
    // take() moves the calibration out.
    return c.rounds.back();
}

Calibration calibrate(CalibrationRun run, SurveyData data, std::vector<Prior> priors,
                      const CalibrationSettings& settings, std::FILE* progress) {
    Calibrator calibrator(std::move(run), std::move(data), std::move(priors), settings);
    while (!calibrator.done()) {
        const Calibration& c = calibrator.calibration();
        const std::size_t first = calibrator.first(), n = calibrator.count();
        CalibrationRound stats;
        ParticleTiming timing;
        // The spans view the calibrator's own vectors, which add_results may reallocate; they are
        // used up before it is called.
        std::vector<ParticleRun> results =
            run_particles(c.run, c.data, std::span(c.values).subspan(first, n),
                          std::span(c.seeds).subspan(first, n), first, c.workers, progress,
                          "round " + std::to_string(calibrator.round()), &timing);
        stats.seconds = timing.seconds;
        stats.cpu_seconds = timing.cpu_seconds;
        const CalibrationRound& r = calibrator.add_results(std::move(results), stats);
        if (progress != nullptr) {
            std::fprintf(progress,
                         "round %zu: %zu particles (%zu of at most %zu), effective sample size "
                         "%.1f of a target of %g, log evidence %.3f (+- %.3f), %.1f s\n",
                         r.round, r.particles, r.total, calibrator.budget(), r.ess,
                         settings.target_ess, r.log_evidence, r.log_evidence_error, r.seconds);
            std::fflush(progress);
        }
    }
    return calibrator.take();
}

std::string calibration_folder(const CalibrationRequest& request) {
    if (!request.out.empty()) return request.out;
    return run_names(request.control_file).base_name + ".calibration";
}

CalibrationInputs read_calibration_inputs(const CalibrationRequest& request) {
    CalibrationInputs in;
    in.run = read_calibration_run(request.control_file, request.overrides, request.copies);
    in.data = read_survey_data(request.data_file);
    check_survey_data(in.data, in.run.input, request.control_file);
    in.priors = read_priors(request.prior_file);
    for (const Prior& p : in.priors)
        for (const Override& o : request.overrides)
            if (o.name == p.name)
                throw Fatal(p.origin + ": " + p.name + " has a prior, and " + o.origin +
                            " sets it too: give one of them\n");
    // The constructor checks this as well, but here it fails before the folder is prepared and old
    // results are removed.
    if (std::none_of(in.priors.begin(), in.priors.end(), [](const Prior& p) { return p.varies(); }))
        throw Fatal("the priors make no field vary: there is nothing to calibrate\n");
    in.prior_bytes = read_prior_bytes(request.prior_file);
    return in;
}

Calibration run_calibration(const CalibrationRequest& request, std::FILE* progress) {
    CalibrationInputs in = read_calibration_inputs(request);
    // The folder object carries the lock, so it must live until the results are written.
    CalibrationFolder folder =
        prepare_calibration_folder(calibration_folder(request), request.force, in.run,
                                   CalibrationHead{request.data_file, request.settings, 0});
    // Three members of the inputs are moved out here; prior_bytes is left in place for the writing
    // below.
    Calibration c = calibrate(std::move(in.run), std::move(in.data), std::move(in.priors),
                              request.settings, progress);
    write_calibration_folder(folder, c, in.prior_bytes);
    return c;
}

}  // namespace kes
