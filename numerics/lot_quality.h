#pragma once
// Lot-quality assurance sampling: how a survey that tests a sample of a lot
// (the children of an evaluation unit) and passes it with at most d positives
// is designed, as WHO designs the transmission assessment survey (TAS).
//
// The critical cut-off d of a design is the largest number of positives for
// which the chance of passing a lot whose prevalence is at the threshold is at
// most 5 %; the design is fit for its purpose when a lot at half the
// threshold passes with a chance of at least 75 % (WHO, "Monitoring and
// epidemiological assessment of mass drug administration in the global
// programme to eliminate lymphatic filariasis", 2011; Chu et al., PLoS
// Neglected Tropical Diseases 7 (2013) e2584).
//
// Two models of the count X of positives in the sample:
// - a finite lot of N of which K are positive, n drawn without replacement:
//   X is hypergeometric (a census, n = N, then knows X = K exactly). A lot
//   at prevalence p holds K = ceil(p N) positives, the fewest whose share is
//   at least p;
// - a sample of clusters with design effect D > 1: X / D is binomial with
//   n / D trials (the effective sample size) and probability p, so that X
//   has mean n p and D times the binomial variance; P(X <= d) is the
//   binomial distribution function of n / D trials at d / D, taken between
//   whole numbers as the regularized incomplete beta function
//   I_{1-p}(n/D - d/D, d/D + 1) (exact at whole numbers).
#include <cstdint>

namespace kes {

// P(X <= d) for X hypergeometric: n drawn without replacement from a lot of
// N of which K are marked (0 <= K <= N, 0 <= n <= N). 0 for d below the
// least value X can take, 1 from its largest. Basic arithmetic only: the
// probabilities are built from the mode outwards by the ratio of successive
// terms and normalised by their sum, so that a lot of millions neither
// overflows nor underflows.
double hypergeometric_cdf(std::int64_t lot, std::int64_t marked, std::int64_t sample,
                          std::int64_t d);

// P(Y <= k) for Y binomial with `trials` trials (a real number at least 0)
// and probability p, for real k: the regularized incomplete beta function
// I_{1-p}(trials - k, k + 1); 0 for k < 0, 1 for k >= trials.
double binomial_cdf(double trials, double k, double p);

// The WHO design of one survey of a lot.
struct LotDesign {
    int cutoff = -1;               // the most positives that pass; -1: no cut-off can
    double pass_at_threshold = 0;  // P(pass) of a lot at the threshold prevalence
    double pass_at_half = 0;       // P(pass) of a lot at half of it
    bool census = false;           // every member of the lot tested
    bool clustered = false;        // the binomial of the design effect applies
    std::int64_t tested = 0;       // the sample, at most the lot
};

// The design of the survey of `sample` of a lot of `lot` members (a sample
// of 0, or one above the lot: every member, a census) at a threshold
// prevalence in parts per million, with a design effect (1 or less: none; it
// does not apply to a census): the largest cut-off whose P(pass at the
// threshold) is at most 5 %, with its chances of passing at the threshold
// and at half of it. For a census the cut-off is ceil(threshold x lot) - 1,
// the most positives whose share is below the threshold.
LotDesign design_lot(std::int64_t lot, std::int64_t sample, double design_effect,
                     int threshold_ppm);

// The chances of passing of a cut-off given from outside (a design of one's
// own), in the same terms.
LotDesign assess_lot(std::int64_t lot, std::int64_t sample, double design_effect, int threshold_ppm,
                     int cutoff);

// WHO's criteria: at most 5 % at the threshold, at least 75 % at half of it.
constexpr double kLotAlpha = 0.05;
constexpr double kLotPower = 0.75;

}  // namespace kes
