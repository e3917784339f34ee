/*
 * Reads prior distributions from a text file, one a line, and draws sets of input overrides from
 * them. read_priors checks each line as it comes and refuses a prior whose range does not fit its
 * field, which value_at later relies on. sample_priors gives each varying prior a column of a
 * Latin hypercube; value_at sends each coordinate through quantile, the inverse of the
 * distribution function, and writes the result as text in the field's type.
 */
#include "sampling/priors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "input/input_file.h"
#include "numerics/special_functions.h"
#include "sampling/latin_hypercube.h"
#include "system/fatal.h"

namespace kes {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct KindForm {
    PriorKind kind;
    const char* name;
    // The counts leave out the field name and the distribution word. Optional parameters are given
    // all together or not at all: beta takes 2 or 4, not 3.
    std::size_t required;  // parameters
    std::size_t optional;
    const char* form;
};

constexpr KindForm kKinds[] = {
    {PriorKind::uniform, "uniform", 2, 0, "uniform A B"},
    {PriorKind::log_uniform, "log_uniform", 2, 0, "log_uniform A B"},
    {PriorKind::normal, "normal", 2, 0, "normal MEAN SD"},
    {PriorKind::truncated_normal, "truncated_normal", 4, 0, "truncated_normal MEAN SD LOWER UPPER"},
    {PriorKind::beta, "beta", 2, 2, "beta A B [LOWER UPPER]"},
    {PriorKind::gamma, "gamma", 2, 0, "gamma SHAPE SCALE"},
    {PriorKind::fixed, "fixed", 1, 0, "fixed VALUE"},
};

const KindForm& form_of(PriorKind kind) {
    for (const KindForm& k : kKinds)
        if (k.kind == kind) return k;
    // Reached only by a kind without a row in kKinds, so a new kind needs its row there or it goes
    // by the name "uniform".
    return kKinds[0];
}

bool parse_number(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "1.5x" is refused. from_chars also reads "inf" and "nan",
    // which isfinite turns away.
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

std::string number_text(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // It adds no terminating zero, hence the end taken from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// What the parameters of a prior must be: "" or why they are not.
std::string parameter_fault(PriorKind kind, const std::vector<double>& p) {
    // The parameters are indexed without a look at their number, so the caller must have checked
    // the count and filled in beta's default bounds.
    switch (kind) {
    case PriorKind::uniform:
        return p[0] < p[1] ? "" : "A is not below B";
    case PriorKind::log_uniform:
        return !(p[0] > 0.0) ? "A is not above 0" : p[0] < p[1] ? "" : "A is not below B";
    case PriorKind::normal:
        return p[1] > 0.0 ? "" : "SD is not above 0";
    // The share between the bounds is computed from both tails, because a difference of two values
    // near 1 loses its digits; the prior is refused only when both results are tiny. With mean 0
    // and SD 1, the bounds 7 and 8 hold about 1.3e-12, which is below 1e-10.
    case PriorKind::truncated_normal:
        if (!(p[1] > 0.0)) return "SD is not above 0";
        if (!(p[2] < p[3])) return "LOWER is not below UPPER";
        // Nearly all of the normal outside the bounds leaves no precision.
        if (normal_cdf((p[3] - p[0]) / p[1]) - normal_cdf((p[2] - p[0]) / p[1]) < 1e-10 &&
            normal_cdf((p[0] - p[2]) / p[1]) - normal_cdf((p[0] - p[3]) / p[1]) < 1e-10)
            return "the bounds hold almost none of the normal";
        return "";
    case PriorKind::beta:
        if (!(p[0] > 0.0) || !(p[1] > 0.0)) return "A and B are not both above 0";
        return p[2] < p[3] ? "" : "LOWER is not below UPPER";
    case PriorKind::gamma:
        return p[0] > 0.0 && p[1] > 0.0 ? "" : "SHAPE and SCALE are not both above 0";
    case PriorKind::fixed:
        return "";
    }
    return "";
}

// The values the prior can give: lowest and highest.
void support(const Prior& p, double& low, double& high) {
    const std::vector<double>& q = p.parameters;
    switch (p.kind) {
    case PriorKind::uniform:
    case PriorKind::log_uniform:
        low = q[0], high = q[1];
        return;
    case PriorKind::normal:
        low = -kInf, high = kInf;
        return;
    case PriorKind::truncated_normal:
    case PriorKind::beta:
        low = q[2], high = q[3];
        return;
    case PriorKind::gamma:
        low = 0.0, high = kInf;
        return;
    case PriorKind::fixed:
        low = high = 0.0;
        return;
    }
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3. The domain check and the draw both use this
// function, so the limits checked are those of the numbers written.
double round_whole(double x) { return std::round(x); }

// Why the prior's values could leave the field's domain: "" when they stay in it.
std::string leaves_domain(const Prior& p) {
    const FieldEntry& e = field_entry(p.field.field);
    if (!p.varies()) return "";
    if (e.type == FieldType::text) return "it is a text: give it as fixed";
    const Domain& d = e.domain;
    if (d.kind == Domain::Kind::codes)
        return "it takes the codes " + domain_text(e) + ": give one as fixed";
    double low = 0.0, high = 0.0;
    support(p, low, high);
    if (e.type == FieldType::whole) {
        // Rounding never reverses an order, so the rounded ends limit all rounded draws: uniform
        // 0.6 3.4 is checked as 1 to 3.
        low = round_whole(low), high = round_whole(high);
        // An infinite end stays infinite when rounded, so a normal or gamma prior on a
        // whole-number field is refused here.
        if (low < -2147483648.0 || high > 2147483647.0)
            return "it reaches values beyond whole numbers of 32 bits";
    }
    if (d.kind == Domain::Kind::any) return "";
    // The bounds of the support themselves are not drawn from a continuous
    // prior; a real drawn next to an open bound is kept inside it.
    const bool continuous = e.type == FieldType::real;
    // A rounded draw can equal the end itself, so whole numbers need contains, while a real field
    // may start at an open bound: with a domain above 0, uniform 0 1 passes for a real only.
    const bool low_in = continuous ? low >= d.min : d.contains(low);
    const bool high_in = continuous ? high <= d.max : d.contains(high);
    if (low_in && high_in) return "";
    return "it reaches values outside the domain " + domain_text(e) + " (from " + number_text(low) +
           " to " + number_text(high) + ")";
}

}  // namespace

const char* prior_kind_name(PriorKind kind) { return form_of(kind).name; }

// Expects u strictly between 0 and 1, as latin_hypercube gives it. The result rises with u, so the
// even spread of the strata carries over to equal shares of the prior's probability.
double Prior::quantile(double u) const {
    const std::vector<double>& q = parameters;
    switch (kind) {
    case PriorKind::uniform:
        return q[0] + u * (q[1] - q[0]);
    case PriorKind::log_uniform:
        // Even steps in the logarithm: from 1 to 100, u = 0.5 gives 10.
        return std::exp(std::log(q[0]) + u * (std::log(q[1]) - std::log(q[0])));
    case PriorKind::normal:
        return q[0] + q[1] * normal_quantile(u);
    case PriorKind::truncated_normal: {
        // On the side of the mean where the bounds lie, so that the
        // probabilities keep their precision in a far tail.
        const double a = (q[2] - q[0]) / q[1], b = (q[3] - q[0]) / q[1];
        if (a > 0.0) {
            // Both bounds lie above the mean, so fa and fb are the small upper tails beyond them,
            // with fa the larger. As u grows the tail shrinks from fa towards fb, and the minus
            // sign mirrors the quantile back above the mean.
            const double fa = normal_cdf(-a), fb = normal_cdf(-b);
            return q[0] - q[1] * normal_quantile(fa - u * (fa - fb));
        }
        const double fa = normal_cdf(a), fb = normal_cdf(b);
        const double x = q[0] + q[1] * normal_quantile(fa + u * (fb - fa));
        return std::min(std::max(x, q[2]), q[3]);
    }
    case PriorKind::beta:
        // The inverse lies in 0 to 1 and is stretched to the bounds: 0.25 with bounds 10 and 30
        // becomes 15.
        return q[2] + (q[3] - q[2]) * beta_i_inverse(q[0], q[1], u);
    case PriorKind::gamma:
        return q[1] * gamma_p_inverse(q[0], u);
    case PriorKind::fixed:
        return 0.0;
    }
    return 0.0;
}

std::string Prior::value_at(double u) const {
    if (!varies()) return value;
    const FieldEntry& e = field_entry(field.field);
    const double x = quantile(u);
    // The cast stays in range because leaves_domain has refused priors that reach beyond 32 bits.
    if (e.type == FieldType::whole) return std::to_string(static_cast<long long>(round_whole(x)));
    // The nearest 32-bit real, kept inside an open bound of the domain.
    float f = static_cast<float>(x);
    const Domain& d = e.domain;
    if (d.kind == Domain::Kind::range) {
        // Narrowing to float can land on an open bound: with a domain above 0, a draw of 1e-60
        // becomes 0 and is moved up to the smallest positive float. The second loop does the same
        // downwards from the upper bound.
        while (!d.contains(static_cast<double>(f)) && static_cast<double>(f) <= d.min)
            f = std::nextafter(f, std::numeric_limits<float>::infinity());
        while (!d.contains(static_cast<double>(f)) && static_cast<double>(f) >= d.max)
            f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    }
    char buf[32];
    // Formatting the float rather than the double keeps the text short: 0.1 is written as 0.1, not
    // 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

std::vector<Prior> read_priors(const std::string& path) {
    InputFile file(path);
    std::vector<Prior> priors;
    std::set<std::string> names;
    std::string line;
    while (file.read_line(line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#' || w[0][0] == '/') continue;
        const std::string where = path + ":" + std::to_string(file.line_number());
        // Always throws, so the code after a failed check never runs; the use of kind below its
        // null check depends on this.
        const auto fail = [&](const std::string& why) { throw Fatal(where + ": " + why + "\n"); };
        Prior p;
        p.name = w[0];
        p.origin = where;
        const std::string why = parse_field_name(p.name, p.field);
        if (!why.empty()) fail(why);
        if (p.field.field == Field::seed)
            fail("the seed is not a value of the input: each draw has its own");
        if (!names.insert(p.name).second) fail(p.name + " has a prior already");
        if (w.size() < 2) fail(p.name + " has no distribution (uniform, normal, ... or fixed)");
        const KindForm* kind = nullptr;
        for (const KindForm& k : kKinds)
            if (w[1] == k.name) kind = &k;
        if (kind == nullptr)
            fail("unknown distribution \"" + w[1] +
                 "\" (uniform, log_uniform, normal, truncated_normal, beta, gamma or fixed)");
        p.kind = kind->kind;
        const std::size_t given = w.size() - 2;
        if (given < kind->required || given > kind->required + kind->optional ||
            (kind->optional > 0 && given != kind->required &&
             given != kind->required + kind->optional))
            fail(p.name + ": " + std::to_string(given) + " parameters, where " + kind->form +
                 " takes " + std::to_string(kind->required) +
                 (kind->optional > 0 ? " or " + std::to_string(kind->required + kind->optional)
                                     : std::string()));
        if (p.kind == PriorKind::fixed) {
            // Kept as written, not parsed as a number, so that text and code fields can be fixed
            // too. The count check above ensures that w[2] exists.
            p.value = w[2];
            const std::string bad = override_value_fault(p.field, p.value);
            if (!bad.empty()) fail(bad);
        } else {
            for (std::size_t i = 2; i < w.size(); ++i) {
                double v = 0.0;
                if (!parse_number(w[i], v)) fail(p.name + ": \"" + w[i] + "\" is not a number");
                p.parameters.push_back(v);
            }
            // Must come before parameter_fault, which reads the bounds at positions 2 and 3.
            if (p.kind == PriorKind::beta && p.parameters.size() == 2)
                p.parameters.insert(p.parameters.end(), {0.0, 1.0});
            const std::string bad = parameter_fault(p.kind, p.parameters);
            if (!bad.empty()) fail(p.name + ": " + kind->form + ": " + bad);
        }
        const std::string out = leaves_domain(p);
        if (!out.empty())
            fail("the " + std::string(kind->name) + " prior of " + p.name +
                 " cannot be used: " + out);
        priors.push_back(std::move(p));
    }
    if (priors.empty()) throw Fatal(path + ": no prior (one a line: NAME DISTRIBUTION ...)\n");
    return priors;
}

std::vector<std::vector<Override>> sample_priors(const std::vector<Prior>& priors, std::size_t n,
                                                 std::uint64_t seed) {
    std::size_t dimensions = 0;
    // Fixed priors take no dimension, so adding or removing one leaves the draws of the others
    // unchanged.
    for (const Prior& p : priors) dimensions += p.varies() ? 1 : 0;
    const std::vector<std::vector<double>> u = latin_hypercube(n, dimensions, seed);
    std::vector<std::vector<Override>> sets(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = 0;
        for (const Prior& p : priors) {
            // The column moves on only for a varying prior, in step with the count above: varying,
            // fixed, varying use column 0, none and column 1. Reordering varying priors in the
            // file therefore changes which column each one gets.
            const std::string value = p.varies() ? p.value_at(u[i][j++]) : p.value;
            sets[i].push_back(
                {p.name, value, "parameter set " + std::to_string(i) + " (" + p.origin + ")"});
        }
    }
    return sets;
}

}  // namespace kes
