#pragma once
// Priors of the values of the input, one per field named as --set names it,
// read from a prior file (the form below), each checked against its field's
// domain: a prior that could give a value outside it is refused.
//
// The prior file, one prior a line, blanks between the words; a line that
// begins with '#' or '/' is a comment, blank lines are passed over:
//
//   # field                    distribution       parameters
//   biting_rate                uniform            1500 3000
//   worm_lifespan_dist.mean    normal             10 2
//   establishment_ratio        log_uniform        0.001 0.01
//   mf_survival                truncated_normal   0.9 0.03 0.8 0.99
//   kill_dist.mean[1]          beta               55 45
//   transmission_factor        gamma              4 0.025
//   round_coverage             fixed              0.65
//
//   uniform A B               A to B (A < B)
//   log_uniform A B           exp of uniform from log A to log B (0 < A < B)
//   normal MEAN SD            (SD > 0)
//   truncated_normal MEAN SD LOWER UPPER   the normal within LOWER to UPPER
//   beta A B [LOWER UPPER]    beta of shapes A, B > 0, on 0 to 1 or LOWER to UPPER
//   gamma SHAPE SCALE         (both > 0; mean SHAPE x SCALE)
//   fixed VALUE               the value itself (the text of any field)
//
// A field that takes whole numbers gets each draw rounded to the nearest
// whole number (halves away from 0); a real field the nearest 32-bit real.
#include <cstdint>
#include <string>
#include <vector>

#include "input/overrides.h"

namespace kes {

enum class PriorKind { uniform, log_uniform, normal, truncated_normal, beta, gamma, fixed };

struct Prior {
    std::string name;  // the field's name, as in the file ("kill_dist.mean[1]")
    FieldName field;
    PriorKind kind = PriorKind::fixed;
    std::vector<double> parameters;  // as the kind takes them; beta: A B LOWER UPPER
    std::string value;               // fixed: the value's text
    std::string origin;              // "<file>:<line>"

    // The value at the probability u (0 < u < 1) of the prior's distribution
    // function, as the text that goes into the input file.
    std::string value_at(double u) const;
    // The quantile before the field's rounding.
    double quantile(double u) const;
    bool varies() const { return kind != PriorKind::fixed; }
};

// The name of a kind as the prior file writes it ("truncated_normal").
const char* prior_kind_name(PriorKind kind);

// Reads a prior file. Throws Fatal naming the file and line of a name that
// is no field (with the nearest names), a field given twice, an unknown
// distribution, parameters missing, not numbers or out of their range, and
// a prior whose values could leave the field's domain.
std::vector<Prior> read_priors(const std::string& path);

// n parameter sets by Latin hypercube sampling (sampling/latin_hypercube.h)
// from the priors: a dimension per prior that varies, in the order of the
// file. Set i holds an override per prior, in that order (a fixed prior's
// value in every set), its origin "parameter set <i> (<prior's origin>)".
std::vector<std::vector<Override>> sample_priors(const std::vector<Prior>& priors, std::size_t n,
                                                 std::uint64_t seed);

}  // namespace kes
