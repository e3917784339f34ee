/*
 * Checks importance sampling against known answers: the density and draws of a proposal, the
 * mixture fitted to weighted points, and a loop of drawing, weighting and refitting on a Gaussian
 * posterior. Points are stored flat, the coordinates of one point side by side, with one weight or
 * log-likelihood per point. The streams have fixed seeds, so the sampled values repeat from run to
 * run. The last test covers choosing particles by weight.
 */
#include "calibration/importance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "calibration/projection.h"

namespace kes {
namespace {

TEST(Importance, TheStudentTProposalIsADensityOfItsDraws) {
    Proposal t;
    t.dimension = 1;
    Proposal::Component c;
    c.mean = {0.5};
    c.chol = {2.0};
    c.log_det_chol = std::log(2.0);
    t.components.push_back(c);
    // Student's t of 3 degrees of freedom at its centre, scale 2:
    // Gamma(2) / (Gamma(3/2) sqrt(3 pi)) / 2.
    const double centre =
        1.0 / (0.5 * std::sqrt(std::numbers::pi) * std::sqrt(3 * std::numbers::pi)) / 2;
    EXPECT_NEAR(t.log_density(std::vector<double>{0.5}), std::log(centre), 1e-12);
    // P(|T| < 1) = 0.6089977810 for 3 degrees of freedom.
    SplitMix64 stream{42};
    const int n = 40000;
    int inside = 0;
    std::vector<double> z(1);
    for (int i = 0; i < n; ++i) {
        t.draw(stream, z);
        // With centre 0.5 and scale 2, a distance below 2.0 is |T| < 1. The tolerance below is 5 *
        // sqrt(0.609 * 0.391 / 40000), about 0.012.
        if (std::fabs(z[0] - 0.5) < 2.0) ++inside;
    }
    const double p = 0.6089977810;
    EXPECT_NEAR(inside / static_cast<double>(n), p, 5 * std::sqrt(p * (1 - p) / n));
    // The prior proposal is the standard normal.
    Proposal prior;
    // A proposal left without components is the prior. Its log density at (1, -1) is -log(2 pi) -
    // (1 + 1) / 2.
    prior.dimension = 2;
    EXPECT_NEAR(prior.log_density(std::vector<double>{1.0, -1.0}),
                -std::log(2 * std::numbers::pi) - 1.0, 1e-12);
}

TEST(Importance, AFittedMixtureFindsTwoModes) {
    SplitMix64 stream{7};
    std::vector<double> points, weights;
    for (int i = 0; i < 4000; ++i) {
        const double mode = i % 2 == 0 ? -2.0 : 3.0;
        points.push_back(mode + 0.3 * standard_normal(stream));
        points.push_back(0.5 * standard_normal(stream));
        weights.push_back(1.0);
    }
    SplitMix64 fit{1};
    const Proposal q = fit_proposal(points, weights, 2, 4, fit);
    ASSERT_GE(q.components.size(), 2u);
    // Every component sits at one of the modes, and each mode holds half.
    double at_left = 0.0;
    for (const Proposal::Component& c : q.components) {
        // The modes lie 5 apart, so a component averaging both would sit near 0.5 and fail both
        // windows.
        const bool left = std::fabs(c.mean[0] + 2.0) < 0.3;
        EXPECT_TRUE(left || std::fabs(c.mean[0] - 3.0) < 0.3) << c.mean[0];
        if (left) at_left += c.weight;
    }
    EXPECT_NEAR(at_left, 0.5, 0.05);
    // Few effective points make one component, wider than their spread.
    const std::vector<double> few_points = {0.0, 0.0, 0.1, 0.1, -0.1, 0.0};
    const std::vector<double> few_weights = {1.0, 1.0, 1.0};
    SplitMix64 fit2{2};
    const Proposal one = fit_proposal(few_points, few_weights, 2, 4, fit2);
    ASSERT_EQ(one.components.size(), 1u);
    EXPECT_GT(one.components[0].chol[0], 0.05);
}

// A likelihood that is a normal density in z: the posterior and the
// evidence have closed forms, which the sample recovers within its error.
TEST(Importance, RecoversAGaussianPosteriorAndItsEvidence) {
    const double m[2] = {1.2, -0.5};
    const double s[2] = {0.1, 0.3};
    // The normalising constant cannot be dropped: the posterior would stay as it is, but the log
    // evidence checked below would shift.
    const auto log_like = [&](std::span<const double> z) {
        double sum = 0.0;
        for (int a = 0; a < 2; ++a) {
            const double v = (z[a] - m[a]) / s[a];
            sum += -0.5 * v * v - std::log(s[a] * std::sqrt(2 * std::numbers::pi));
        }
        return sum;
    };
    ImportanceSample sample(2);
    Proposal proposal;
    proposal.dimension = 2;
    SplitMix64 draws{11}, fits{12};
    for (int round = 0; round < 5; ++round) {
        std::vector<double> z(2 * 600), ll(600);
        for (std::size_t i = 0; i < 600; ++i) {
            proposal.draw(draws, std::span<double>(z.data() + 2 * i, 2));
            ll[i] = log_like(std::span<const double>(z.data() + 2 * i, 2));
        }
        // The round is added with the proposal that drew it, before that one is replaced by a fit
        // to the weighted sample so far. The first round draws from the prior.
        sample.add_round(proposal, z, ll);
        proposal = fit_proposal(sample.points(), sample.weights(), 2, 3, fits);
    }
    const std::vector<double> w = sample.weights();
    const double ess = sample.effective_sample_size();
    EXPECT_GT(ess, 1200.0);
    double evidence = 0.0;
    for (int a = 0; a < 2; ++a) {
        // Prior precision 1 plus that of the likelihood: for a = 0 it is 1 + 100 = 101, so the
        // mean is 1.2 * 100 / 101 = 1.188 and the sd 0.0995.
        const double precision = 1.0 + 1.0 / (s[a] * s[a]);
        const double mean = m[a] / (s[a] * s[a]) / precision;
        const double sd = std::sqrt(1.0 / precision);
        double estimate = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) estimate += w[i] * sample.point(i)[a];
        SCOPED_TRACE(a);
        EXPECT_NEAR(estimate, mean, 5 * sd / std::sqrt(ess));
        // With z integrated out, m[a] is normal about 0 with variance 1 + s[a]^2. The logs of the
        // two independent coordinates add up to about -2.714.
        const double var = 1.0 + s[a] * s[a];
        evidence += -0.5 * m[a] * m[a] / var - 0.5 * std::log(2 * std::numbers::pi * var);
    }
    EXPECT_NEAR(sample.log_evidence(), evidence, 5 * sample.log_evidence_error() + 1e-3);
    // Keeps the check above from passing through a large error estimate: its tolerance stays below
    // 0.251.
    EXPECT_LT(sample.log_evidence_error(), 0.05);
    EXPECT_GT(sample.with_weight(), 1800u);
}

TEST(Projection, ParticlesAreDrawnByWeightSystematically) {
    const std::vector<double> w = {0.5, 0.25, 0.0, 0.125, 0.125};
    // Eight times the weights is 4, 2, 0, 1 and 1, all whole numbers, so the systematic draw
    // leaves nothing to the seed, and index 2 stays out.
    const std::vector<std::size_t> drawn = draw_particles(w, 8, 3);
    EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 0, 0, 0, 1, 1, 3, 4}));
    for (std::int64_t seed = 1; seed <= 20; ++seed) {
        const std::vector<std::size_t> d = draw_particles({0.7, 0.3}, 5, seed);
        const auto first = std::count(d.begin(), d.end(), 0u);
        SCOPED_TRACE(seed);
        // 0.7 * 5 = 3.5, so a systematic draw gives 3 or 4, where independent draws could give 0
        // to 5.
        EXPECT_TRUE(first == 3 || first == 4);
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    }
}

}  // namespace
}  // namespace kes
