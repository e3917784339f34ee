// The calibration recovers what it should: a posterior known in closed
// form, and known values from data the model itself made (simulation-based
// calibration: Talts et al., "Validating Bayesian inference algorithms with
// simulation-based calibration", arXiv:1804.06788, 2018). Fixed seeds; the
// bounds are those of the sampler's own error, or of a binomial count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

#ifdef KES_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string endemic(const char* file) {
    return std::string(KES_SOURCE_DIR) + "/examples/endemic/" + file;
}

// The weighted mean, sd and quantiles of the field of prior `p`.
struct Summary {
    std::vector<std::pair<double, double>> values;  // value, weight
    double mean = 0.0, sd = 0.0, ess = 0.0;
    double quantile(double q) const {
        double cum = 0.0;
        for (const auto& [v, w] : values) {
            cum += w;
            if (cum >= q) return v;
        }
        return values.back().first;
    }
};

Summary summary(const Calibration& c, std::size_t p, bool in_logs = false) {
    Summary s;
    const std::vector<double> w = c.sample.weights();
    for (std::size_t i = 0; i < w.size(); ++i) {
        double v = std::stod(c.values[i][p].value);
        if (in_logs) v = std::log(v);
        s.values.emplace_back(v, w[i]);
        s.mean += w[i] * v;
    }
    for (const auto& [v, wi] : s.values) s.sd += wi * (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(s.sd);
    std::sort(s.values.begin(), s.values.end());
    s.ess = c.sample.effective_sample_size();
    return s;
}

std::vector<Prior> priors_of(const test::ScratchDir& dir, const std::string& text) {
    dir.write("priors.txt", text);
    return read_priors(dir.file("priors.txt"));
}

SurveyGroup group(int year, int examined, int positive, SurveyMeasure measure) {
    SurveyGroup g;
    g.year = year;
    g.month = 7;
    g.measure = measure;
    g.examined = examined;
    g.positive = positive;
    return g;
}

// A community without worms (no warm-up infection, so never any mf): its
// antigen prevalence is 1 - specificity, whatever the seed, so that the
// posterior of the specificity given y positive of n tested, under a uniform
// prior on [a, b], is proportional to (1 - s)^y s^(n - y) there. On a grid of
// 200,001 points its mean and quantiles are exact to far below the
// sampler's error, which the calibration's must agree with.
TEST(CalibrationStat, TheSpecificityOfAWormFreeCommunityAsOnAGrid) {
    test::ScratchDir dir;
    dir.write("worm_free.kif", test::read_file(endemic("endemic.kif")) + "antigen_test 1 0.9\n");
    dir.write("endemic_parameters.txt", test::read_file(endemic("endemic_parameters.txt")));
    dir.write("endemic_drugs.txt", test::read_file(endemic("endemic_drugs.txt")));
    CalibrationRun run =
        read_calibration_run(dir.file("worm_free.kif"), {{"initial_size", "200", "test"},
                                                         {"start_year", "1990", "test"},
                                                         {"end_year", "1996", "test"},
                                                         {"survey_year", "1995", "test"},
                                                         {"n_surveys", "1", "test"},
                                                         {"warmup_infection_rate", "0", "test"}});
    const int n = 400, y = 28;
    const double a = 0.85, b = 1.0;
    SurveyData data;
    data.path = "data.csv";
    data.groups.push_back(group(1995, n, y, SurveyMeasure::antigen));
    CalibrationSettings settings;
    settings.particles = 600;
    settings.target_ess = 1500;
    settings.budget = 3000;
    settings.seed = 17;
    const Calibration c =
        calibrate(std::move(run), data, priors_of(dir, "antigen_test_specificity uniform 0.85 1\n"),
                  settings, nullptr);
    const Summary s = summary(c, 0);
    ASSERT_GE(s.ess, 1000.0);

    // The grid: the density at the midpoints of 200,001 cells.
    const int cells = 200001;
    std::vector<double> x(cells), log_density(cells);
    double top = -INFINITY;
    for (int k = 0; k < cells; ++k) {
        x[k] = a + (b - a) * (k + 0.5) / cells;
        log_density[k] = y * std::log1p(-x[k]) + (n - y) * std::log(x[k]);
        top = std::max(top, log_density[k]);
    }
    double total = 0.0, mean = 0.0, sq = 0.0;
    for (int k = 0; k < cells; ++k) total += std::exp(log_density[k] - top);
    for (int k = 0; k < cells; ++k) {
        const double p = std::exp(log_density[k] - top) / total;
        mean += p * x[k];
        sq += p * x[k] * x[k];
    }
    const double sd = std::sqrt(sq - mean * mean);
    const auto grid_quantile = [&](double q, double& density) {
        double cum = 0.0;
        for (int k = 0; k < cells; ++k) {
            const double p = std::exp(log_density[k] - top) / total;
            cum += p;
            if (cum >= q) {
                density = p * cells / (b - a);
                return x[k];
            }
        }
        return b;
    };
    EXPECT_NEAR(s.mean, mean, 4 * sd / std::sqrt(s.ess));
    EXPECT_NEAR(s.sd, sd, 0.1 * sd);
    for (const double q : {0.025, 0.5, 0.975}) {
        SCOPED_TRACE(q);
        double density = 0.0;
        const double at = grid_quantile(q, density);
        // The standard error of a sample quantile: sqrt(q (1 - q) / n) / f.
        EXPECT_NEAR(s.quantile(q), at, 4 * std::sqrt(q * (1 - q) / s.ess) / density);
    }
    // The evidence: the binomial coefficient times the integral of the
    // likelihood under the prior, on the same grid.
    const double evidence = std::lgamma(n + 1.0) - std::lgamma(y + 1.0) - std::lgamma(n - y + 1.0) +
                            top + std::log(total / cells);
    EXPECT_NEAR(c.sample.log_evidence(), evidence, 4 * c.sample.log_evidence_error() + 1e-3);
}

// The small endemic community: 300 persons from 1950 (the transmission
// through the vector from 1960 on), surveys every five years from 1955,
// with the biting rate unknown.
CalibrationRun small_community() {
    return read_calibration_run(endemic("endemic.kif"), {{"initial_size", "300", "test"},
                                                         {"start_year", "1950", "test"},
                                                         {"end_year", "1986", "test"},
                                                         {"survey_year", "1955", "test"},
                                                         {"n_surveys", "7", "test"}});
}

// Data the model makes: the particle's simulated prevalence in each group,
// held as the likelihood holds it, and the observed positives a binomial of
// it, drawn from `stream`.
SurveyData made_data(const CalibrationRun& run, const std::vector<SurveyGroup>& groups,
                     const std::vector<Override>& truth, std::int32_t seed, SplitMix64& stream) {
    SurveyData data;
    data.path = "made.csv";
    data.groups = groups;
    const ParticleRun p = run_particle(run, data, truth, seed);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SimulatedGroup& s = p.groups[g];
        const double half = 0.5 / std::max(s.examined, 1);
        const double prevalence = std::clamp(s.prevalence, half, 1.0 - half);
        std::int32_t y = 0;
        for (std::int32_t k = 0; k < groups[g].examined; ++k)
            if (stream.open_unit() < prevalence) ++y;
        data.groups[g].positive = y;
    }
    return data;
}

// Known biting rates drawn from the prior, data made from each with a seed
// of its own, then calibrated: the 95 % credible interval holds the known
// value about 95 % of the time. Of 20 trials of a sound method fewer than 15
// hold it with chance 0.3 %.
TEST(CalibrationStat, RecoversKnownValuesFromDataTheModelMade) {
    if (kSanitized) GTEST_SKIP() << "thousands of whole runs: in the plain build only";
    test::ScratchDir dir;
    const std::vector<Prior> priors = priors_of(dir, "biting_rate log_uniform 1000 4000\n");
    const CalibrationRun run = small_community();
    const std::vector<SurveyGroup> groups = {group(1985, 150, 0, SurveyMeasure::mf)};
    CalibrationSettings settings;
    settings.particles = 200;
    settings.target_ess = 200;
    settings.budget = 600;
    const int trials = 20;
    int covered = 0;
    for (int t = 0; t < trials; ++t) {
        SplitMix64 stream{static_cast<std::uint64_t>(1000 + t)};
        const std::string truth = priors[0].value_at(stream.open_unit());
        const SurveyData data =
            made_data(run, groups, {{"biting_rate", truth, "truth"}}, 900001 + t, stream);
        settings.seed = 100 + t;
        const Calibration c = calibrate(run, data, priors, settings, nullptr);
        const Summary s = summary(c, 0);
        const double known = std::stod(truth);
        const bool inside = s.quantile(0.025) <= known && known <= s.quantile(0.975);
        covered += inside ? 1 : 0;
        std::printf(
            "trial %2d: biting rate %s, %d of %d positive, 95 %% interval %.0f to %.0f, "
            "effective sample size %.0f%s\n",
            t, truth.c_str(), data.groups[0].positive, data.groups[0].examined, s.quantile(0.025),
            s.quantile(0.975), s.ess, inside ? "" : "  (outside)");
    }
    EXPECT_GE(covered, 15) << covered << " of " << trials;
}

// More data, a narrower posterior: one survey of 40 persons against three
// of 150 each, of the same history.
TEST(CalibrationStat, ThePosteriorNarrowsAsTheDataGrow) {
    if (kSanitized) GTEST_SKIP() << "thousands of whole runs: in the plain build only";
    test::ScratchDir dir;
    const std::vector<Prior> priors = priors_of(dir, "biting_rate log_uniform 1000 4000\n");
    const CalibrationRun run = small_community();
    const std::vector<Override> truth = {{"biting_rate", "2200", "truth"}};
    CalibrationSettings settings;
    settings.particles = 300;
    settings.target_ess = 250;
    settings.budget = 900;
    settings.seed = 5;
    SplitMix64 stream{99};
    const SurveyData few =
        made_data(run, {group(1985, 40, 0, SurveyMeasure::mf)}, truth, 4242, stream);
    const SurveyData many =
        made_data(run,
                  {group(1975, 150, 0, SurveyMeasure::mf), group(1980, 150, 0, SurveyMeasure::mf),
                   group(1985, 150, 0, SurveyMeasure::mf)},
                  truth, 4242, stream);
    const Summary a = summary(calibrate(run, few, priors, settings, nullptr), 0, true);
    const Summary b = summary(calibrate(run, many, priors, settings, nullptr), 0, true);
    std::printf("sd of log biting rate: %.3f with 40 examined, %.3f with 3 x 150\n", a.sd, b.sd);
    EXPECT_LT(b.sd, 0.75 * a.sd);
}

}  // namespace
}  // namespace kes
