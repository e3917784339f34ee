#include "numerics/lot_quality.h"

#include <algorithm>
#include <cmath>

#include "numerics/special_functions.h"

namespace kes {
namespace {

constexpr std::int64_t kPartsPerMillion = 1000000;

// The positives of a lot of `lot` at prevalence numerator / denominator:
// the fewest whose share is at least that.
std::int64_t positives_at(std::int64_t lot, std::int64_t numerator, std::int64_t denominator) {
    return (numerator * lot + denominator - 1) / denominator;
}

struct Survey {
    std::int64_t lot = 0, tested = 0;
    double design_effect = 1.0;
    bool census = false, clustered = false;
};

Survey survey_of(std::int64_t lot, std::int64_t sample, double design_effect) {
    Survey s;
    s.lot = std::max<std::int64_t>(lot, 0);
    s.tested = sample <= 0 || sample >= s.lot ? s.lot : sample;
    s.census = s.tested == s.lot;
    s.clustered = !s.census && design_effect > 1.0;
    s.design_effect = s.clustered ? design_effect : 1.0;
    return s;
}

// P(at most `cutoff` positives) at prevalence numerator / denominator.
double pass_chance(const Survey& s, std::int64_t cutoff, std::int64_t numerator,
                   std::int64_t denominator) {
    if (cutoff < 0) return 0.0;
    if (s.clustered) {
        const double p = static_cast<double>(numerator) / static_cast<double>(denominator);
        return binomial_cdf(static_cast<double>(s.tested) / s.design_effect,
                            static_cast<double>(cutoff) / s.design_effect, p);
    }
    const std::int64_t marked = std::min(positives_at(s.lot, numerator, denominator), s.lot);
    return hypergeometric_cdf(s.lot, marked, s.tested, cutoff);
}

LotDesign design_of(const Survey& s, std::int64_t cutoff, int threshold_ppm) {
    LotDesign d;
    d.cutoff = static_cast<int>(cutoff);
    d.census = s.census;
    d.clustered = s.clustered;
    d.tested = s.tested;
    const std::int64_t t = std::clamp<std::int64_t>(threshold_ppm, 0, kPartsPerMillion);
    d.pass_at_threshold = pass_chance(s, cutoff, t, kPartsPerMillion);
    d.pass_at_half = pass_chance(s, cutoff, t, 2 * kPartsPerMillion);
    return d;
}

}  // namespace

double hypergeometric_cdf(std::int64_t lot, std::int64_t marked, std::int64_t sample,
                          std::int64_t d) {
    const std::int64_t lo = std::max<std::int64_t>(0, sample - (lot - marked));
    const std::int64_t hi = std::min(sample, marked);
    if (d < lo) return 0.0;
    if (d >= hi) return 1.0;
    // The terms relative to the mode, which is 1; they fall away from it on
    // both sides (the distribution is log-concave), so the walk stops where
    // they no longer count.
    constexpr double kNegligible = 1e-300;
    const std::int64_t mode =
        std::clamp<std::int64_t>((sample + 1) * (marked + 1) / (lot + 2), lo, hi);
    const double rest = static_cast<double>(lot - marked - sample);
    double total = 1.0;
    double below = mode <= d ? 1.0 : 0.0;
    double term = 1.0;
    for (std::int64_t x = mode; x > lo && term > kNegligible; --x) {
        // P(x - 1) / P(x) = x (N - K - n + x) / ((K - x + 1) (n - x + 1))
        const double xd = static_cast<double>(x);
        term *= xd * (rest + xd) /
                (static_cast<double>(marked - x + 1) * static_cast<double>(sample - x + 1));
        total += term;
        if (x - 1 <= d) below += term;
    }
    term = 1.0;
    for (std::int64_t x = mode; x < hi && term > kNegligible; ++x) {
        // P(x + 1) / P(x) = (K - x) (n - x) / ((x + 1) (N - K - n + x + 1))
        const double xd = static_cast<double>(x);
        term *= static_cast<double>(marked - x) * static_cast<double>(sample - x) /
                ((xd + 1.0) * (rest + xd + 1.0));
        total += term;
        if (x + 1 <= d) below += term;
    }
    return below / total;
}

double binomial_cdf(double trials, double k, double p) {
    if (k < 0.0) return 0.0;
    if (k >= trials || p <= 0.0) return 1.0;
    if (p >= 1.0) return 0.0;
    return beta_i(trials - k, k + 1.0, 1.0 - p);
}

LotDesign design_lot(std::int64_t lot, std::int64_t sample, double design_effect,
                     int threshold_ppm) {
    const Survey s = survey_of(lot, sample, design_effect);
    const std::int64_t t = std::clamp<std::int64_t>(threshold_ppm, 0, kPartsPerMillion);
    // The chance of passing grows with the cut-off: -1 always meets the 5 %
    // (nothing passes), all of the tested never does.
    std::int64_t ok = -1, too_many = s.tested;
    while (too_many - ok > 1) {
        const std::int64_t mid = ok + (too_many - ok) / 2;
        if (pass_chance(s, mid, t, kPartsPerMillion) <= kLotAlpha)
            ok = mid;
        else
            too_many = mid;
    }
    return design_of(s, ok, threshold_ppm);
}

LotDesign assess_lot(std::int64_t lot, std::int64_t sample, double design_effect, int threshold_ppm,
                     int cutoff) {
    return design_of(survey_of(lot, sample, design_effect), cutoff, threshold_ppm);
}

}  // namespace kes
