#pragma once
// Adaptive multiple importance sampling (AMIS: Cornuet, Marin, Mira and
// Robert, "Adaptive multiple importance sampling", Scandinavian Journal of
// Statistics 39 (2012) 798-812), the method the NTD Modelling Consortium's
// LF model fits sites with (Touloupou, Retkute, Hollingsworth and Spencer,
// "Statistical methods for linking geostatistical maps and transmission
// models: application to lymphatic filariasis in East Africa", Spatial and
// Spatio-temporal Epidemiology (2022); Retkute et al., Annals of Applied
// Statistics 15 (2021) 1980-1998).
//
// The particles live in z-space: each calibrated field's prior probability
// u = F(x) mapped to the normal, z = Phi^-1(u), so that the independent
// priors of any form become one standard normal N(0, I) and a field's value
// is the prior's quantile at Phi(z). Round 0 proposes from the prior itself;
// each later round from a mixture of multivariate Student t distributions
// (3 degrees of freedom: tails heavier than the posterior's) fitted by
// weighted EM to the particles so far. Every particle's weight is
//
//   w_i = L_i phi(z_i) / sum_t (N_t / N) q_t(z_i),
//
// its likelihood times the prior over the mixture of all the rounds'
// proposals (the deterministic mixture, or balance heuristic, of Veach and
// Guibas 1995 and Owen and Zhou 2000), recomputed over all particles after
// each round: a weight is bounded by N / N_0 times the likelihood, since the
// prior is one of the proposals. The mean weight estimates the marginal
// likelihood (the evidence) of the data.
//
// The method's own randomness comes from SplitMix64 streams keyed by the
// caller (numerics/splitmix64.h): a sample depends on its seeds and inputs
// alone, never on threads.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "numerics/splitmix64.h"

namespace kes {

// A standard normal variate by the polar method (Marsaglia and Bray 1964)
// from the stream's uniforms on (-1, 1).
double standard_normal(SplitMix64& stream);

// A proposal on z-space: the standard normal (no components), or a mixture
// of multivariate Student t distributions of `kDegreesOfFreedom`.
struct Proposal {
    static constexpr double kDegreesOfFreedom = 3.0;
    struct Component {
        double weight = 1.0;
        std::vector<double> mean;
        // The scale matrix's Cholesky factor, lower triangular, row-major d x d.
        std::vector<double> chol;
        double log_det_chol = 0.0;  // sum of the log of its diagonal
    };
    std::size_t dimension = 0;
    std::vector<Component> components;

    bool is_prior() const { return components.empty(); }
    double log_density(std::span<const double> z) const;
    // Draws: per point, a uniform choosing the component (none with one),
    // then d normals, then (a t component) 3 normals for its chi-square.
    void draw(SplitMix64& stream, std::span<double> z) const;
};

// log phi(z) of the standard normal in d dimensions.
double log_standard_normal(std::span<const double> z);

// The mixture fitted to weighted points (n x d, row-major; weights need not
// be normalised, zero weights are passed over): up to `max_components`
// components, fewer when the points' effective sample size cannot carry
// them (at least 10 (d + 1) of it per component), by weighted EM from a
// weighted k-means++ start drawn from `stream`. Each component's
// covariance is widened by the average variance of the points over its own
// effective sample size (a few effective points do not make a narrow
// proposal) and kept positive definite.
Proposal fit_proposal(std::span<const double> points, std::span<const double> weights,
                      std::size_t dimension, std::size_t max_components, SplitMix64& stream);

// The particles of an adaptive importance sample and their weights.
class ImportanceSample {
public:
    explicit ImportanceSample(std::size_t dimension) : dimension_(dimension) {}

    std::size_t dimension() const { return dimension_; }
    std::size_t size() const { return log_likelihood_.size(); }
    std::size_t rounds() const { return proposals_.size(); }

    // A round: its proposal and the points drawn from it (n x d) with their
    // log-likelihoods; then every weight is recomputed.
    void add_round(const Proposal& proposal, std::span<const double> points,
                   std::span<const double> log_likelihood);

    std::span<const double> point(std::size_t i) const {
        return {z_.data() + i * dimension_, dimension_};
    }
    const std::vector<double>& points() const { return z_; }
    std::size_t round_of(std::size_t i) const { return round_[i]; }
    double log_likelihood(std::size_t i) const { return log_likelihood_[i]; }
    // log w_i as above (not normalised); -infinity for a particle without
    // likelihood.
    double log_weight(std::size_t i) const { return log_weight_[i]; }
    // The weights normalised to sum 1 (all 0 when no particle has weight).
    std::vector<double> weights() const;

    // (sum w)^2 / sum w^2.
    double effective_sample_size() const;
    // log of the mean weight over every particle: the evidence log p(data).
    double log_evidence() const;
    // Its standard error by the delta method: sd(w) / (sqrt(n) mean(w)).
    double log_evidence_error() const;
    // Particles whose weight is at least a thousandth of the mean weight.
    std::size_t with_weight() const;

private:
    void reweight();

    std::size_t dimension_;
    std::vector<double> z_;
    std::vector<std::size_t> round_;
    std::vector<double> log_likelihood_;
    std::vector<double> log_prior_;
    std::vector<Proposal> proposals_;
    std::vector<std::size_t> round_size_;
    // log q_t(z_i), particle-major: size() x rounds().
    std::vector<std::vector<double>> log_q_;
    std::vector<double> log_weight_;
};

// log sum exp of the values; -infinity for none or all -infinity.
double log_sum_exp(std::span<const double> values);

}  // namespace kes
