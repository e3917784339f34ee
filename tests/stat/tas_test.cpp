// Transmission assessment surveys of a known population of children against
// the probabilities of passing that theory gives: hypergeometric for a
// sample drawn without replacement with a perfect test, a sum of two
// binomials for every child tested with an imperfect one. Each trial is one
// TAS from a stream of its own (fixed keys); bounds are five binomial
// standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "programme/programme.h"
#include "support/moments.h"

namespace kes {
namespace {

constexpr int kTrials = 20000;

// log of n choose k.
double log_choose(int n, int k) {
    return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

// P(X <= c) for X hypergeometric: n drawn from N of which K are marked.
double hypergeometric_cdf(int N, int K, int n, int c) {
    double p = 0.0;
    for (int x = 0; x <= c && x <= K; ++x) {
        if (n - x > N - K) continue;
        p += std::exp(log_choose(K, x) + log_choose(N - K, n - x) - log_choose(N, n));
    }
    return p;
}

std::vector<double> binomial_pmf(int n, double p) {
    std::vector<double> pmf(static_cast<std::size_t>(n) + 1);
    for (int x = 0; x <= n; ++x)
        pmf[static_cast<std::size_t>(x)] =
            std::exp(log_choose(n, x) + x * std::log(p) + (n - x) * std::log1p(-p));
    return pmf;
}

// K carriers spread over N children, the others without a mature worm.
void set_children(Model& m, int N, int K) {
    m.programme.children.assign(static_cast<std::size_t>(N), 0);
    for (int k = 0; k < K; ++k) m.programme.children[static_cast<std::size_t>(k * N / K)] = 1;
}

// The share of kTrials TAS that pass, and the mean number tested.
struct Outcome {
    double passed = 0.0;
    double mean_tested = 0.0;
};

Outcome run_trials(const Model& m) {
    Outcome o;
    for (int t = 1; t <= kTrials; ++t) {
        const ProgrammeSurvey r = hold_tas(m, side_stream(t, SideStreamKind::tas_given, 24000));
        o.passed += r.passed ? 1 : 0;
        o.mean_tested += r.tested;
    }
    o.mean_tested /= kTrials;
    return o;
}

TEST(TasStatistics, ASampleWithAPerfectTestPassesWithTheHypergeometricProbability) {
    struct Case {
        int N, K, n, cutoff;
    };
    const Case cases[] = {
        {200, 12, 60, 2},
        {200, 12, 60, 4},
        {400, 4, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.K) + " carriers of " + std::to_string(c.N));
        Model m;
        m.run.programme.tas_sample = c.n;
        m.run.programme.tas_rule = TasRule::cutoff;
        m.run.programme.tas_cutoff = c.cutoff;
        set_children(m, c.N, c.K);
        const Outcome o = run_trials(m);
        EXPECT_EQ(o.mean_tested, c.n);
        test::expect_share(o.passed, kTrials, hypergeometric_cdf(c.N, c.K, c.n, c.cutoff));
    }
}

TEST(TasStatistics, EveryChildTestedImperfectlyPassesWithTheBinomialProbability) {
    // Positives: Binomial(K, sensitivity) + Binomial(N - K, 1 - specificity).
    struct Case {
        int N, K;
        float sensitivity, specificity;
        int cutoff;  // -1: WHO's design at 2 % (for every child: positives below 2 %)
    };
    const Case cases[] = {
        {150, 3, 0.7f, 0.97f, 6},
        {150, 3, 0.7f, 0.97f, -1},  // positives below 3 of 150
        {300, 10, 0.9f, 0.99f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.K) + " carriers of " + std::to_string(c.N));
        Model m;
        ProgrammeSettings& s = m.run.programme;
        s.antigen_sensitivity = c.sensitivity;
        s.antigen_specificity = c.specificity;
        s.tas_rule = c.cutoff >= 0 ? TasRule::cutoff : TasRule::designed;
        s.tas_cutoff = c.cutoff;
        set_children(m, c.N, c.K);
        const int cutoff = c.cutoff >= 0 ? c.cutoff : cutoff_below(s.tas_threshold_ppm, c.N);
        const std::vector<double> a = binomial_pmf(c.K, static_cast<double>(c.sensitivity));
        const std::vector<double> b =
            binomial_pmf(c.N - c.K, 1.0 - static_cast<double>(c.specificity));
        double p = 0.0;  // P(X <= cutoff): the TAS passes
        for (int x = 0; x <= cutoff; ++x)
            for (int y = 0; y <= x && y <= c.K; ++y)
                p += a[static_cast<std::size_t>(y)] * b[static_cast<std::size_t>(x - y)];
        const Outcome o = run_trials(m);
        EXPECT_EQ(o.mean_tested, c.N);
        test::expect_share(o.passed, kTrials, p);
    }
}

// Every child has the same chance n / N of being in the sample, the first
// and the last of the list too: one carrier, a perfect test, a cut-off of 0.
TEST(TasStatistics, EveryChildIsSampledWithTheSameChance) {
    constexpr int N = 200, n = 30;
    for (const int position : {0, 1, 100, 198, 199}) {
        SCOPED_TRACE(position);
        Model m;
        m.run.programme.tas_sample = n;
        m.run.programme.tas_rule = TasRule::cutoff;
        m.run.programme.tas_cutoff = 0;
        m.programme.children.assign(N, 0);
        m.programme.children[static_cast<std::size_t>(position)] = 1;
        const Outcome o = run_trials(m);
        test::expect_share(kTrials - o.passed, kTrials, static_cast<double>(n) / N);
    }
}

}  // namespace
}  // namespace kes
