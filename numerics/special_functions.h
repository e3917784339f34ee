#pragma once
// Distribution functions for sampling from priors, for tests of
// correlations and for the designs of surveys (numerics/lot_quality.h): the
// normal, the regularised incomplete gamma and beta functions, and their
// inverses. Written out here, from the C library's
// exp, log, lgamma and erfc alone, so that a sample or a p-value is the same
// on every platform with that library, whatever the C++ library's
// distributions do.
//
// The series and continued fractions are those of the standard references
// (Abramowitz and Stegun 6.5.29, 6.5.31, 26.5.8; the continued fractions
// evaluated by the modified Lentz method), to a relative precision of about
// 1e-15. The inverses bisect the function to the last representable double.

namespace kes {

// Phi(z), the standard normal distribution function.
double normal_cdf(double z);
// Its inverse for 0 < p < 1.
double normal_quantile(double p);

// P(a, x), the regularised lower incomplete gamma function (the
// distribution function of a gamma variate of shape a and scale 1), a > 0.
double gamma_p(double a, double x);
// Its inverse in x for 0 < p < 1.
double gamma_p_inverse(double a, double p);

// I_x(a, b), the regularised incomplete beta function (the distribution
// function of a beta(a, b) variate), a, b > 0.
double beta_i(double a, double b, double x);
// Its inverse in x for 0 < p < 1.
double beta_i_inverse(double a, double b, double p);

// The two-sided p-value of Student's t with `dof` degrees of freedom:
// P(|T| >= |t|) = I_{dof / (dof + t^2)}(dof / 2, 1 / 2).
double student_t_two_sided(double t, double dof);

}  // namespace kes
