#pragma once
// Partial rank correlation coefficients (PRCC) of inputs with an output, and
// their significance, as sensitivity analysis of sampled parameters takes
// them (Marino S., Hogue I. B., Ray C. J. and Kirschner D. E., "A
// methodology for performing global uncertainty and sensitivity analysis in
// systems biology", Journal of Theoretical Biology 254 (2008) 178-196):
// every variable replaced by its ranks, the PRCC of input j is the
// correlation of the ranks of input j and of the output once both are rid
// of what the other inputs explain linearly; it is found here from the
// inverse C^-1 of the correlation matrix of all ranks, -C^-1[j][y] /
// sqrt(C^-1[j][j] C^-1[y][y]), which is the same number. Its test: t = r
// sqrt((N - 2 - p) / (1 - r^2)) with p = k - 1 inputs held, Student's t with
// N - 2 - p degrees of freedom, two-sided.
#include <vector>

namespace kes {

// The ranks of x from 1, ties given the mean of the ranks they share.
std::vector<double> ranks(const std::vector<double>& x);

struct PartialCorrelation {
    bool defined = false;  // false: an output or input without variation, or inputs that
                           // explain one another wholly, or too few values
    double r = 0.0;
    double p_value = 1.0;
};

// inputs[j][i]: input j of sample i; y[i] the output of sample i.
std::vector<PartialCorrelation> prcc(const std::vector<std::vector<double>>& inputs,
                                     const std::vector<double>& y);

}  // namespace kes
