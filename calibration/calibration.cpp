#include "calibration/calibration.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "calibration/calibration_folder.h"
#include "ensemble/seeds.h"
#include "model/run.h"
#include "numerics/special_functions.h"
#include "sampling/latin_hypercube.h"
#include "system/fatal.h"
#include "system/workers.h"

namespace kes {

namespace {

using Clock = std::chrono::steady_clock;

// The purposes of the method's streams, each keyed by the seed S and the
// round.
enum class StreamPurpose : std::uint64_t { priors = 1, fit = 2, proposal = 3 };

std::uint64_t stream_seed(std::int64_t seed, StreamPurpose purpose, std::size_t round) {
    const std::uint64_t z = static_cast<std::uint64_t>(seed) * kSplitMixIncrement ^
                            (static_cast<std::uint64_t>(purpose) << 56) ^
                            static_cast<std::uint64_t>(round);
    return splitmix64_mix(z + kSplitMixIncrement);
}

double thread_cpu_seconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string clock_text(double seconds) {
    const auto total = static_cast<long>(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

// The particles first .. first + n - 1 on the workers, each writing only its
// own result; then the failure of the lowest particle, if any, is thrown.
struct RoundWork {
    const Calibration& c;
    std::size_t first;
    std::size_t n;
    std::vector<ParticleRun>& results;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::string>> failures;
    std::atomic<double> cpu{0.0};

    void work() {
        const double cpu_before = thread_cpu_seconds();
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= n) break;
            const std::size_t i = first + k;
            try {
                results[k] = run_particle(c.run, c.data, c.values[i], c.seeds[i]);
            } catch (...) {
                const std::string message = failure_message("");
                std::lock_guard lock(mutex);
                failures.emplace_back(i, message);
            }
            done.fetch_add(1);
        }
        const double used = thread_cpu_seconds() - cpu_before;
        double seen = cpu.load();
        while (!cpu.compare_exchange_weak(seen, seen + used)) {
        }
    }
};

void simulate_round(Calibration& c, std::size_t first, std::size_t n, std::size_t round,
                    std::FILE* progress, CalibrationRound& stats) {
    std::vector<ParticleRun> results(n);
    RoundWork work{c, first, n, results, {}, {}, {}, {}, {}};
    const Clock::time_point start = Clock::now();
    const bool terminal = progress != nullptr && isatty(fileno(progress)) != 0;
    {
        std::vector<std::jthread> workers;
        try {
            for (unsigned w = 0; w < c.workers; ++w) workers.emplace_back([&work] { work.work(); });
        } catch (const std::system_error&) {
        }
        if (workers.empty()) {
            work.work();
        } else if (terminal) {
            while (work.done.load() < n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                std::fprintf(progress, "\r\033[Kround %zu: %zu/%zu particles, %s", round,
                             work.done.load(), n, clock_text(elapsed).c_str());
                std::fflush(progress);
            }
            std::fprintf(progress, "\r\033[K");
        }
    }
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stats.cpu_seconds = work.cpu.load();
    if (!work.failures.empty()) {
        const auto& f = *std::min_element(work.failures.begin(), work.failures.end());
        throw Fatal("particle " + std::to_string(f.first) + " (seed " +
                    std::to_string(c.seeds[f.first]) + ") of the calibration: " + f.second);
    }
    for (ParticleRun& r : results) c.groups.push_back(std::move(r.groups));
}

// The particles' values and seeds of a round's points.
void add_particles(Calibration& c, std::span<const double> z) {
    const std::size_t d = c.varied.size();
    for (std::size_t k = 0; k * d < z.size(); ++k) {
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
    std::size_t dim = 0;
    for (std::size_t p = 0; p < priors.size(); ++p) {
        const Prior& prior = priors[p];
        std::string value = prior.value;
        if (dim < varied.size() && varied[dim] == p) {
            // Phi(z), kept within (0, 1) where the normal's tail rounds to an end.
            double u = normal_cdf(z[dim]);
            u = std::clamp(u, 1e-300, 1.0 - 0x1p-53);
            value = prior.value_at(u);
            ++dim;
        }
        values.push_back({prior.name, value, prior.origin});
    }
    return values;
}

Calibration calibrate(CalibrationRun run, SurveyData data, std::vector<Prior> priors,
                      const CalibrationSettings& settings, std::FILE* progress) {
    Calibration c;
    c.run = std::move(run);
    c.data = std::move(data);
    c.priors = std::move(priors);
    c.settings = settings;
    for (std::size_t p = 0; p < c.priors.size(); ++p)
        if (c.priors[p].varies()) c.varied.push_back(p);
    const std::size_t d = c.varied.size();
    if (d == 0) throw Fatal("the priors make no field vary: there is nothing to calibrate\n");
    c.sample = ImportanceSample(d);
    c.workers = bounded_workers(settings.jobs, settings.particles);
    const std::size_t N = std::max<std::size_t>(1, settings.particles);
    const std::size_t budget = std::max<std::size_t>(1, settings.budget);

    Proposal proposal;  // the priors
    proposal.dimension = d;
    std::vector<double> z;
    {
        // Round 0: a Latin hypercube of the priors' probabilities.
        const std::size_t n = std::min(N, budget);
        const auto u = latin_hypercube(n, d, stream_seed(settings.seed, StreamPurpose::priors, 0));
        z.reserve(n * d);
        for (const auto& point : u)
            for (const double v : point) z.push_back(normal_quantile(v));
    }
    for (std::size_t round = 0;; ++round) {
        const std::size_t first = c.values.size();
        const std::size_t n = z.size() / d;
        add_particles(c, z);
        CalibrationRound stats;
        stats.round = round;
        stats.particles = n;
        stats.components = proposal.components.size();
        simulate_round(c, first, n, round, progress, stats);
        std::vector<double> log_likelihood(n);
        // Groups were appended in order; their likelihoods are taken again
        // from the counts, the one source of them.
        for (std::size_t k = 0; k < n; ++k)
            log_likelihood[k] = kes::log_likelihood(c.data, c.groups[first + k]);
        c.sample.add_round(proposal, z, log_likelihood);
        stats.total = c.sample.size();
        stats.ess = c.sample.effective_sample_size();
        stats.with_weight = c.sample.with_weight();
        stats.log_evidence = c.sample.log_evidence();
        stats.log_evidence_error = c.sample.log_evidence_error();
        c.rounds.push_back(stats);
        if (progress != nullptr) {
            std::fprintf(progress,
                         "round %zu: %zu particles (%zu of at most %zu), effective sample size "
                         "%.1f of a target of %g, log evidence %.3f (+- %.3f), %.1f s\n",
                         round, n, stats.total, budget, stats.ess, settings.target_ess,
                         stats.log_evidence, stats.log_evidence_error, stats.seconds);
            std::fflush(progress);
        }
        if (stats.with_weight == 0 && stats.ess == 0.0 && round == 0) {
            // Every history lacks persons of some group: no proposal can be fitted.
            throw Fatal(
                "no particle of the first round reproduces the data's groups: in every "
                "simulated history some group of " +
                c.data.path +
                " had nobody examined (a cohort that ends, or ages that the run leaves out)\n");
        }
        if (stats.ess >= settings.target_ess) {
            c.target_reached = true;
            break;
        }
        if (stats.total >= budget) break;
        SplitMix64 fit{stream_seed(settings.seed, StreamPurpose::fit, round + 1)};
        const std::vector<double> w = c.sample.weights();
        proposal = fit_proposal(c.sample.points(), w, d, settings.max_components, fit);
        const std::size_t next = std::min(N, budget - stats.total);
        SplitMix64 draws{stream_seed(settings.seed, StreamPurpose::proposal, round + 1)};
        z.assign(next * d, 0.0);
        for (std::size_t k = 0; k < next; ++k)
            proposal.draw(draws, std::span<double>(z.data() + k * d, d));
    }
    return c;
}

std::string calibration_folder(const CalibrationRequest& request) {
    if (!request.out.empty()) return request.out;
    return run_names(request.control_file).base_name + ".calibration";
}

Calibration run_calibration(const CalibrationRequest& request, std::FILE* progress) {
    CalibrationRun run = read_calibration_run(request.control_file, request.overrides);
    SurveyData data = read_survey_data(request.data_file);
    check_survey_data(data, run.input, request.control_file);
    std::vector<Prior> priors = read_priors(request.prior_file);
    for (const Prior& p : priors)
        for (const Override& o : request.overrides)
            if (o.name == p.name)
                throw Fatal(p.origin + ": " + p.name + " has a prior, and " + o.origin +
                            " sets it too: give one of them\n");
    if (std::none_of(priors.begin(), priors.end(), [](const Prior& p) { return p.varies(); }))
        throw Fatal("the priors make no field vary: there is nothing to calibrate\n");
    const std::string prior_bytes = read_prior_bytes(request.prior_file);
    CalibrationFolder folder =
        prepare_calibration_folder(calibration_folder(request), request.force, run);
    Calibration c =
        calibrate(std::move(run), std::move(data), std::move(priors), request.settings, progress);
    write_calibration_folder(folder, c, prior_bytes);
    return c;
}

}  // namespace kes
