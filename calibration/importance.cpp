/*
 * Draws particles from a proposal, weights them against every proposal used so far, and fits the
 * next proposal to the weighted result. Proposal::draw and Proposal::log_density treat a mixture
 * without components as the standard normal prior. ImportanceSample::add_round extends a table of
 * each proposal's log density at each particle, then has reweight rebuild all the weights, which
 * the summary methods read. Densities and weights stay in logs until they are normalised, because
 * their plain values can underflow. Every random value comes from the caller's stream, so the
 * number and order of draws are part of the result.
 */
#include "calibration/importance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kes {

namespace {

// Log of zero: marks a particle without likelihood, and so without weight.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// A uniform on (-1, 1): 53 bits and a half, never an end.
double open_symmetric(SplitMix64& s) { return 2.0 * s.open_unit() - 1.0; }

// The Cholesky factor of a symmetric d x d matrix (row-major) in place,
// lower triangle; false when it is not positive definite.
bool cholesky(std::vector<double>& a, std::size_t d) {
    // Works column by column, and each column needs the finished ones to its left. For rows (4, 2)
    // and (2, 5): the first pivot is 2, the entry below it 2 / 2 = 1, the second pivot sqrt(5 - 1
    // * 1) = 2.
    for (std::size_t j = 0; j < d; ++j) {
        double diag = a[j * d + j];
        for (std::size_t k = 0; k < j; ++k) diag -= a[j * d + k] * a[j * d + k];
        // Written as a negated comparison so that a NaN pivot is refused as well as a zero or
        // negative one.
        if (!(diag > 0.0) || !std::isfinite(diag)) return false;
        const double l = std::sqrt(diag);
        a[j * d + j] = l;
        for (std::size_t i = j + 1; i < d; ++i) {
            double v = a[i * d + j];
            for (std::size_t k = 0; k < j; ++k) v -= a[i * d + k] * a[j * d + k];
            a[i * d + j] = v / l;
        }
        // Only the lower triangle is ever read, so row j's upper part can be cleared while later
        // columns are still to come.
        for (std::size_t k = j + 1; k < d; ++k) a[j * d + k] = 0.0;
    }
    return true;
}

// |L^-1 (z - mean)|^2 by forward substitution.
double mahalanobis(const Proposal::Component& c, std::span<const double> z, std::size_t d) {
    double sum = 0.0;
    // Up to 64 dimensions fit on the stack, which spares an allocation in a function called per
    // point and component.
    double y[64];
    std::vector<double> big;
    double* v = y;
    if (d > 64) {
        big.resize(d);
        v = big.data();
    }
    for (std::size_t i = 0; i < d; ++i) {
        double r = z[i] - c.mean[i];
        // Row i needs only the v already solved above it. The division below relies on the
        // positive diagonal that cholesky guarantees.
        for (std::size_t k = 0; k < i; ++k) r -= c.chol[i * d + k] * v[k];
        v[i] = r / c.chol[i * d + i];
        sum += v[i] * v[i];
    }
    return sum;
}

// The covariance is L L^T, so half the log of its determinant is log_det_chol itself, subtracted
// without a factor of one half.
double log_gaussian(const Proposal::Component& c, std::span<const double> z, std::size_t d) {
    return -0.5 * static_cast<double>(d) * std::log(2.0 * std::numbers::pi) - c.log_det_chol -
           0.5 * mahalanobis(c, z, d);
}

// A component of mean and covariance (d x d), widened until it has a
// Cholesky factor; false when even that fails.
bool make_component(double weight, std::vector<double> mean, std::vector<double> cov, std::size_t d,
                    Proposal::Component& out) {
    // The largest variance sets the size of the widening, which makes it relative to the points'
    // own spread. A matrix with no positive variance gives no scale and is refused.
    double scale = 0.0;
    for (std::size_t i = 0; i < d; ++i) scale = std::max(scale, cov[i * d + i]);
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int attempt = 0; attempt < 40; ++attempt) {
        // A fresh copy each time, since cholesky overwrites its argument even when it fails.
        std::vector<double> a = cov;
        // Nothing is added at first, then 1e-10 of the scale, growing by powers of ten to 1e9
        // times the scale at attempt 39.
        const double jitter = attempt == 0 ? 0.0 : scale * 1e-10 * std::pow(10.0, attempt / 2);
        for (std::size_t i = 0; i < d; ++i) a[i * d + i] += jitter;
        if (!cholesky(a, d)) continue;
        out.weight = weight;
        out.mean = std::move(mean);
        out.chol = std::move(a);
        out.log_det_chol = 0.0;
        for (std::size_t i = 0; i < d; ++i) out.log_det_chol += std::log(out.chol[i * d + i]);
        return true;
    }
    return false;
}

// Kish's effective size, unchanged when all weights are multiplied by a constant. Weights 0.5,
// 0.25, 0.25 give 1 / 0.375, about 2.67 points; equal weights give their count, and no weight at
// all gives 0.
double effective_size(std::span<const double> w) {
    double sum = 0.0, sq = 0.0;
    for (const double v : w) {
        sum += v;
        sq += v * v;
    }
    return sq > 0.0 ? sum * sum / sq : 0.0;
}

// Weighted mean and covariance of the points (n x d) with weights w.
void weighted_moments(std::span<const double> x, std::span<const double> w, std::size_t d,
                      std::vector<double>& mean, std::vector<double>& cov) {
    // Two passes, since the covariance is taken about the finished mean. It divides by the total
    // weight, so a single point has covariance zero.
    const std::size_t n = w.size();
    mean.assign(d, 0.0);
    cov.assign(d * d, 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(w[i] > 0.0)) continue;
        total += w[i];
        for (std::size_t a = 0; a < d; ++a) mean[a] += w[i] * x[i * d + a];
    }
    // Without any weight the mean and covariance are left at zero rather than divided by zero.
    if (!(total > 0.0)) return;
    for (double& m : mean) m /= total;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(w[i] > 0.0)) continue;
        for (std::size_t a = 0; a < d; ++a)
            for (std::size_t b = 0; b <= a; ++b)
                cov[a * d + b] += w[i] * (x[i * d + a] - mean[a]) * (x[i * d + b] - mean[b]);
    }
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            // Only the lower triangle was summed; the upper one is its mirror.
            cov[a * d + b] /= total;
            cov[b * d + a] = cov[a * d + b];
        }
}

}  // namespace

double standard_normal(SplitMix64& stream) {
    for (;;) {
        const double v1 = open_symmetric(stream);
        const double v2 = open_symmetric(stream);
        // Points outside the unit circle are rejected, as the polar method requires, and s = 0
        // because its log is infinite. A call therefore uses a varying number of uniforms. The
        // pair's second variate is not kept, so nothing carries over between calls.
        const double s = v1 * v1 + v2 * v2;
        if (s < 1.0 && s > 0.0) return v1 * std::sqrt(-2.0 * std::log(s) / s);
    }
}

double log_standard_normal(std::span<const double> z) {
    double sq = 0.0;
    for (const double v : z) sq += v * v;
    return -0.5 * static_cast<double>(z.size()) * std::log(2.0 * std::numbers::pi) - 0.5 * sq;
}

double log_sum_exp(std::span<const double> values) {
    // Subtracting the largest value first makes the largest exponential 1. For -1000 and -1000 the
    // sum is 2 and the result -1000 + log 2, about -999.31, where exp(-1000) itself would
    // underflow to 0.
    double top = kMinusInfinity;
    for (const double v : values) top = std::max(top, v);
    // Going on would subtract -infinity from itself and give NaN. Empty input ends here too.
    if (top == kMinusInfinity) return kMinusInfinity;
    double sum = 0.0;
    for (const double v : values) sum += std::exp(v - top);
    return top + std::log(sum);
}

double Proposal::log_density(std::span<const double> z) const {
    if (is_prior()) return log_standard_normal(z);
    const std::size_t d = dimension;
    const double nu = kDegreesOfFreedom;
    const double dd = static_cast<double>(d);
    // The part of the t density's normalising constant that all components share; each one's own
    // scale enters through log_det_chol.
    const double constant = std::lgamma((nu + dd) / 2.0) - std::lgamma(nu / 2.0) -
                            0.5 * dd * std::log(nu * std::numbers::pi);
    // Mixtures of up to 16 components need no allocation.
    double terms[16];
    std::vector<double> many;
    double* t = terms;
    if (components.size() > 16) {
        many.resize(components.size());
        t = many.data();
    }
    for (std::size_t k = 0; k < components.size(); ++k) {
        const Component& c = components[k];
        // log1p keeps its precision when the point lies close to the component's mean and the
        // quotient is tiny.
        t[k] = std::log(c.weight) + constant - c.log_det_chol -
               0.5 * (nu + dd) * std::log1p(mahalanobis(c, z, d) / nu);
    }
    return log_sum_exp({t, components.size()});
}

void Proposal::draw(SplitMix64& stream, std::span<double> z) const {
    const std::size_t d = dimension;
    if (is_prior()) {
        for (std::size_t i = 0; i < d; ++i) z[i] = standard_normal(stream);
        return;
    }
    std::size_t k = 0;
    if (components.size() > 1) {
        const double u = stream.open_unit();
        double cum = 0.0;
        // The last component is the fallback for a u that rounding leaves above the weights'
        // running sum. With weights 0.3 and 0.7, u = 0.5 passes the first (0.3) and stops at the
        // second (1.0).
        k = components.size() - 1;
        for (std::size_t j = 0; j < components.size(); ++j) {
            cum += components[j].weight;
            if (u < cum) {
                k = j;
                break;
            }
        }
    }
    const Component& c = components[k];
    std::vector<double> x(d);
    // The normals are kept apart in x because each output coordinate below combines several of
    // them.
    for (std::size_t i = 0; i < d; ++i) x[i] = standard_normal(stream);
    double chi2 = 0.0;
    for (int j = 0; j < static_cast<int>(kDegreesOfFreedom); ++j) {
        const double v = standard_normal(stream);
        chi2 += v * v;
    }
    // One factor for all coordinates is what makes this a multivariate t: a small chi-square
    // throws the whole point far out along its direction.
    const double factor = std::sqrt(kDegreesOfFreedom / chi2);
    for (std::size_t i = 0; i < d; ++i) {
        double v = 0.0;
        // Multiplying by the factor L gives independent normals the scale matrix L L^T.
        for (std::size_t j = 0; j <= i; ++j) v += c.chol[i * d + j] * x[j];
        z[i] = c.mean[i] + factor * v;
    }
}

Proposal fit_proposal(std::span<const double> points, std::span<const double> weights,
                      std::size_t d, std::size_t max_components, SplitMix64& stream) {
    Proposal out;
    out.dimension = d;
    // The points with weight, the weights normalised.
    std::vector<double> x, w;
    double top = 0.0;
    for (const double v : weights) top = std::max(top, v);
    // No components means the prior, so without any weight the result still is a proposal that can
    // be drawn from.
    if (!(top > 0.0)) return out;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // The cut is relative to the largest weight, so the weights' scale does not matter and at
        // least one point passes it.
        if (!(weights[i] > top * 1e-12)) continue;
        w.push_back(weights[i]);
        x.insert(x.end(), points.begin() + static_cast<std::ptrdiff_t>(i * d),
                 points.begin() + static_cast<std::ptrdiff_t>((i + 1) * d));
    }
    double total = 0.0;
    for (const double v : w) total += v;
    for (double& v : w) v /= total;
    const std::size_t n = w.size();

    std::vector<double> mean_all, cov_all;
    weighted_moments(x, w, d, mean_all, cov_all);
    double average_variance = 0.0;
    for (std::size_t a = 0; a < d; ++a) average_variance += cov_all[a * d + a];
    average_variance /= static_cast<double>(d);
    // A single point, or points that do not spread: the prior's scale
    // around them.
    if (!(average_variance > 1e-12)) average_variance = 1.0;

    // One component per 10 (d + 1) effective points, rounded down but at least one. With d = 4
    // that is 50 each: an effective size of 120 allows 2 components, and 30 still allows 1.
    const double ess = effective_size(w);
    const auto per_component = 10.0 * static_cast<double>(d + 1);
    std::size_t k_max = std::min<std::size_t>(
        max_components, std::max<std::size_t>(1, static_cast<std::size_t>(ess / per_component)));
    k_max = std::min(k_max, n);

    // Weighted k-means++: the first centre drawn by weight, each next by
    // weight times the squared distance to the nearest centre.
    std::vector<std::size_t> centres;
    std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
    for (std::size_t k = 0; k < k_max; ++k) {
        double sum = 0.0;
        std::vector<double> score(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The first pass must not use nearest, which is still infinite.
            score[i] = k == 0 ? w[i] : w[i] * nearest[i];
            sum += score[i];
        }
        // Every point coincides with a centre already chosen, so fewer centres than k_max are
        // kept.
        if (!(sum > 0.0)) break;
        const double u = stream.open_unit() * sum;
        double cum = 0.0;
        // Used only when rounding keeps the running sum at or below u.
        std::size_t pick = n - 1;
        for (std::size_t i = 0; i < n; ++i) {
            cum += score[i];
            if (u < cum) {
                pick = i;
                break;
            }
        }
        centres.push_back(pick);
        for (std::size_t i = 0; i < n; ++i) {
            double dist = 0.0;
            for (std::size_t a = 0; a < d; ++a) {
                const double v = x[i * d + a] - x[pick * d + a];
                dist += v * v;
            }
            // The chosen point's own distance becomes 0, and with it its score in the later
            // passes.
            nearest[i] = std::min(nearest[i], dist);
        }
    }
    // With no centre at all, the loop below puts every point in one group.
    std::size_t K = std::max<std::size_t>(1, centres.size());

    // Responsibilities r (n x K), from the nearest centre to begin with.
    std::vector<double> r(n * K, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t best = 0;
        double best_dist = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < centres.size(); ++k) {
            double dist = 0.0;
            for (std::size_t a = 0; a < d; ++a) {
                const double v = x[i * d + a] - x[centres[k] * d + a];
                dist += v * v;
            }
            // The strict comparison gives a tie to the earlier centre.
            if (dist < best_dist) best_dist = dist, best = k;
        }
        r[i * K + best] = 1.0;
    }

    // Weighted EM of a Gaussian mixture, the covariances widened as above.
    std::vector<Proposal::Component> comps;
    double last = -std::numeric_limits<double>::infinity();
    // Each pass first refits the components to the responsibilities, then recomputes the
    // responsibilities from the components, at most 100 times.
    for (int iteration = 0; iteration < 100; ++iteration) {
        comps.clear();
        for (std::size_t k = 0; k < K; ++k) {
            std::vector<double> wk(n);
            double share = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                wk[i] = w[i] * r[i * K + k];
                share += wk[i];
            }
            // The weights sum to 1, so share is the component's fraction of the whole. A component
            // that has emptied is dropped before its moments divide by almost nothing.
            if (!(share > 1e-9)) continue;
            std::vector<double> mean, cov;
            weighted_moments(x, wk, d, mean, cov);
            const double n_eff = std::max(effective_size(wk), 1.0);
            // The fewer effective points, the more is added: with an average variance of 0.8, a
            // component of 4 effective points gains 0.2 on each diagonal entry, one of 80 only
            // 0.01.
            for (std::size_t a = 0; a < d; ++a) cov[a * d + a] += average_variance / n_eff;
            Proposal::Component c;
            if (make_component(share, std::move(mean), std::move(cov), d, c))
                comps.push_back(std::move(c));
        }
        if (comps.empty()) break;
        double total_share = 0.0;
        for (const auto& c : comps) total_share += c.weight;
        // Dropped components took their share with them, so the rest are scaled to sum to 1 again,
        // which draw relies on.
        for (auto& c : comps) c.weight /= total_share;
        // A single component has nothing to share out, so no E step is needed.
        if (comps.size() == 1) break;
        // E step.
        const std::size_t kc = comps.size();
        // Laid out anew for the components that survived, since their number is the row length.
        r.assign(n * kc, 0.0);
        double fit = 0.0;
        std::vector<double> lp(kc);
        for (std::size_t i = 0; i < n; ++i) {
            const std::span<const double> xi(x.data() + i * d, d);
            for (std::size_t k = 0; k < kc; ++k)
                lp[k] = std::log(comps[k].weight) + log_gaussian(comps[k], xi, d);
            // The mixture's log density at this point. Subtracting it makes the point's
            // responsibilities sum to 1, and its weighted sum is the log-likelihood that EM
            // raises.
            const double norm = log_sum_exp(lp);
            for (std::size_t k = 0; k < kc; ++k) r[i * kc + k] = std::exp(lp[k] - norm);
            fit += w[i] * norm;
        }
        K = kc;  // a component that emptied is gone
        // On the first pass last is -infinity, so the difference is infinite and the loop goes on.
        if (std::fabs(fit - last) < 1e-7 * (1.0 + std::fabs(fit))) break;
        last = fit;
    }
    // No component could be factored: fall back to one of unit scale around the mean of all
    // points.
    if (comps.empty()) {
        std::vector<double> cov(d * d, 0.0);
        for (std::size_t a = 0; a < d; ++a) cov[a * d + a] = 1.0;
        Proposal::Component c;
        make_component(1.0, mean_all, cov, d, c);
        comps.push_back(std::move(c));
    }
    // The fitted covariances become the t's scale matrices, so with 3 degrees of freedom each
    // component's variance is 3 / (3 - 2) = 3 times the fitted one.
    out.components = std::move(comps);
    return out;
}

void ImportanceSample::add_round(const Proposal& proposal, std::span<const double> points,
                                 std::span<const double> log_likelihood) {
    const std::size_t d = dimension_;
    const std::size_t n_new = log_likelihood.size();
    const std::size_t t = proposals_.size();
    // The new proposal's density at the particles so far.
    for (std::size_t i = 0; i < size(); ++i) log_q_[i].push_back(proposal.log_density(point(i)));
    proposals_.push_back(proposal);
    round_size_.push_back(n_new);
    for (std::size_t j = 0; j < n_new; ++j) {
        const std::span<const double> zj(points.data() + j * d, d);
        z_.insert(z_.end(), zj.begin(), zj.end());
        round_.push_back(t);
        log_likelihood_.push_back(log_likelihood[j]);
        log_prior_.push_back(log_standard_normal(zj));
        std::vector<double> q(t + 1);
        // The new proposal is already in the list, so a new particle gets all t + 1 entries and
        // every row has the same length.
        for (std::size_t s = 0; s <= t; ++s) q[s] = proposals_[s].log_density(zj);
        log_q_.push_back(std::move(q));
    }
    reweight();
}

void ImportanceSample::reweight() {
    // Each proposal counts by its share of the particles: rounds of 100 and 300 weigh 0.25 and
    // 0.75. A new round changes these shares, so the old weights cannot be kept.
    const std::size_t n = size();
    const auto total = static_cast<double>(n);
    std::vector<double> log_share(rounds());
    for (std::size_t t = 0; t < rounds(); ++t)
        log_share[t] = std::log(static_cast<double>(round_size_[t]) / total);
    log_weight_.assign(n, kMinusInfinity);
    std::vector<double> terms(rounds());
    for (std::size_t i = 0; i < n; ++i) {
        if (log_likelihood_[i] == kMinusInfinity) continue;
        for (std::size_t t = 0; t < rounds(); ++t) terms[t] = log_share[t] + log_q_[i][t];
        log_weight_[i] = log_likelihood_[i] + log_prior_[i] - log_sum_exp(terms);
    }
}

std::vector<double> ImportanceSample::weights() const {
    const double norm = log_sum_exp(log_weight_);
    std::vector<double> w(size(), 0.0);
    // Without this an all-zero sample would give NaN weights.
    if (norm == kMinusInfinity) return w;
    for (std::size_t i = 0; i < size(); ++i) w[i] = std::exp(log_weight_[i] - norm);
    return w;
}

double ImportanceSample::effective_sample_size() const { return effective_size(weights()); }

double ImportanceSample::log_evidence() const {
    if (size() == 0) return kMinusInfinity;
    // Particles without likelihood add nothing to the sum but still count in the mean.
    return log_sum_exp(log_weight_) - std::log(static_cast<double>(size()));
}

double ImportanceSample::log_evidence_error() const {
    const std::vector<double> w = weights();  // w_i / sum w
    const auto n = static_cast<double>(size());
    if (n < 2.0) return std::numeric_limits<double>::infinity();
    // sd(w) / mean(w) on the normalised weights, whose mean is 1 / n.
    double sq = 0.0;
    for (const double v : w) sq += (v - 1.0 / n) * (v - 1.0 / n);
    const double sd = std::sqrt(sq / (n - 1.0));
    // The mean weight is 1 / n, so sd * n is sd over mean. Weights 0.5, 0.5, 0, 0 give sd 0.289
    // and an error of 0.289 * 4 / 2 = 0.58.
    return sd * n / std::sqrt(n);
}

std::size_t ImportanceSample::with_weight() const {
    const std::vector<double> w = weights();
    // The normalised weights' mean is 1 / n: among 1000 particles the threshold is 1e-6.
    const double threshold = 1e-3 / static_cast<double>(std::max<std::size_t>(size(), 1));
    std::size_t count = 0;
    for (const double v : w)
        if (v > 0.0 && v >= threshold) ++count;
    return count;
}

}  // namespace kes
